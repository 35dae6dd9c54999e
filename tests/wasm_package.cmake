# The JavaScript package as cmake --preset wasm and cmake --build --preset
# wasm make it, in BINARY_DIR (configured the first time, and again after
# it was removed), then the page's script from it (node web/build.mjs).
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DEMCMAKE=... -DNODE=... -P wasm_package.cmake

# Debian's emscripten finds its acorn in Node's system folder.
set(ENV{NODE_PATH} "/usr/share/nodejs")

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGV " " command)
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

if(NOT EXISTS ${BINARY_DIR}/CMakeCache.txt)
  run(${EMCMAKE} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja -DBUILD_TESTING=OFF)
endif()
run(${CMAKE_COMMAND} --build ${BINARY_DIR})
run(${NODE} ${SOURCE_DIR}/web/build.mjs ${BINARY_DIR}/js/package/index.js)
