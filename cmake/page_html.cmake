# Writes the page's HTML (IN) to OUT with each @PAGE_...@ name of an asset
# replaced by its file name (cmake/web.cmake passes them as -DPAGE_...=); a
# name this build does not know is an error, not an empty link.
file(READ ${IN} html)
string(REGEX MATCHALL "@PAGE_[A-Z_]+@" names "${html}")
list(REMOVE_DUPLICATES names)
foreach(name ${names})
  string(REPLACE "@" "" var ${name})
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${IN} names an asset this build does not know: ${name}")
  endif()
  string(REPLACE "${name}" "${${var}}" html "${html}")
endforeach()
file(WRITE ${OUT} "${html}")
