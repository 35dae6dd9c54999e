# Run by cmake --install (src/lib/CMakeLists.txt sets the specgate_*
# variables first): writes specgate.pc for the prefix being installed to,
# the one of --prefix (without DESTDIR, which only stages the tree), so
# that pkg-config gives that prefix's folders as they are, such as
# -L/opt/specgate/lib. A tree moved elsewhere afterwards is found with
# pkg-config --define-prefix, which takes the prefix from where the file lies.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(PROJECT_VERSION "${specgate_version}")
foreach(dir IN ITEMS libdir includedir)
  if(IS_ABSOLUTE "${specgate_${dir}}")
    set(${dir} "${specgate_${dir}}")
  else()
    set(${dir} "\${prefix}/${specgate_${dir}}")
  endif()
endforeach()
configure_file("${specgate_pc_in}" "${specgate_pc_out}" @ONLY)
