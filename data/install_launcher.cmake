# Writes the launcher at install time with the installed binary's full path in it (run by
# `cmake --install`; ZT_LAUNCHER_IN, ZT_LAUNCHER_OUT and ZT_BINDIR are set before).
set(binary "${CMAKE_INSTALL_PREFIX}/${ZT_BINDIR}/zantrel-unlock")
# TryExec takes the path as it is. Exec quotes it where it has a reserved character: inside
# the quotes `"`, `` ` ``, `$` and `\` take a backslash, and the file's own string escaping
# doubles every backslash.
set(ZT_INSTALLED_BINARY "${binary}")
set(ZT_EXEC_BINARY "${binary}")
if(binary MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\\\\\1" quoted "${binary}")
  set(ZT_EXEC_BINARY "\"${quoted}\"")
endif()
configure_file("${ZT_LAUNCHER_IN}" "${ZT_LAUNCHER_OUT}" @ONLY)
