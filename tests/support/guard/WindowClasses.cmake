# Lists the window's own classes for the window-thread guard: every class or struct declared at
# namespace level in the headers of the layers that run on the window's thread. Run as a script
# with SOURCE_DIR (the project's src) and OUTPUT (the list, as C++ string literals).
set(names)
foreach(layer IN ITEMS state widgets visualisations search screens shell)
  file(GLOB_RECURSE headers ${SOURCE_DIR}/${layer}/*.h)
  foreach(header IN LISTS headers)
    file(STRINGS ${header} declarations REGEX "^(class|struct) +[A-Za-z_][A-Za-z0-9_]*( final)? *(:|{|$)")
    foreach(declaration IN LISTS declarations)
      string(REGEX REPLACE "^(class|struct) +([A-Za-z_][A-Za-z0-9_]*).*" "\\2" name "${declaration}")
      list(APPEND names ${name})
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "")
foreach(name IN LISTS names)
  string(APPEND text "\"${name}\",\n")
endforeach()
# Written only when it changed, so that the guard is compiled again only then.
file(WRITE ${OUTPUT}.new "${text}")
configure_file(${OUTPUT}.new ${OUTPUT} COPYONLY)
