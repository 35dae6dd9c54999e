# Run by cmake --install (src/lib/CMakeLists.txt sets the specgate_*
# variables first): writes specgate.pc into the tree being installed, for
# its prefix, the one of --prefix (DESTDIR only stages the tree), so that
# pkg-config gives that prefix's folders as they are, such as
# -L/opt/specgate/lib. A tree moved elsewhere afterwards is found with
# pkg-config --define-prefix, which takes the prefix from where the file
# lies. Written straight into the tree, not the build's, so that installs
# to several prefixes at once each write their own.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(PROJECT_VERSION "${specgate_version}")
foreach(dir IN ITEMS libdir includedir)
  if(IS_ABSOLUTE "${specgate_${dir}}")
    set(${dir} "${specgate_${dir}}")
    set(${dir}_path "${specgate_${dir}}")
  else()
    set(${dir} "\${prefix}/${specgate_${dir}}")
    set(${dir}_path "${prefix}/${specgate_${dir}}")
  endif()
endforeach()
set(pc_file "$ENV{DESTDIR}${libdir_path}/pkgconfig/specgate.pc")
message(STATUS "Installing: ${pc_file}")
configure_file("${specgate_pc_in}" "${pc_file}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
