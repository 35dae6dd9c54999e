# find_package(specgate): the targets specgate::specgate (shared) and
# specgate::static (the archive, which brings the C++ runtime along).
include("${CMAKE_CURRENT_LIST_DIR}/specgateTargets.cmake")
