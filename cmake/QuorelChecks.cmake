# Checks of the build's shape, run once the whole tree is configured: a
# check that fails stops configuring with a message naming what is wrong.
#
# Libraries link downwards only: no target of the tree links a library that
# links it back, directly or through others.

# The targets defined in `dir` and the folders below it.
function(quorel_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s IN LISTS subdirs)
    quorel_targets_below(${s} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The targets of the tree that `target` links itself (what it links
# privately or publicly, and what it hands to those that link it).
function(quorel_direct_links target out)
  set(links)
  get_target_property(type ${target} TYPE)
  set(props INTERFACE_LINK_LIBRARIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND props LINK_LIBRARIES)
  endif()
  foreach(p IN LISTS props)
    get_target_property(items ${target} ${p})
    foreach(d IN LISTS items)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      if(TARGET ${d} AND NOT d MATCHES "::")
        get_target_property(imported ${d} IMPORTED)
        if(NOT imported)
          list(APPEND links ${d})
        endif()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES links)
  set(${out} ${links} PARENT_SCOPE)
endfunction()

# The table library's core and its storage back ends still call each other
# (tablelib/CMakeLists.txt); no other targets may link in a circle.
set(QUOREL_KNOWN_LINK_CIRCLE tablelib tbbinary tbtext tbfits tbselector)

function(quorel_check_link_circles)
  quorel_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    quorel_direct_links(${t} _links_${t})
  endforeach()
  # What each target reaches through its links.
  foreach(t IN LISTS targets)
    set(reach)
    set(todo ${_links_${t}})
    while(todo)
      list(POP_FRONT todo d)
      if(NOT d IN_LIST reach)
        list(APPEND reach ${d})
        list(APPEND todo ${_links_${d}})
      endif()
    endwhile()
    set(_reach_${t} ${reach})
  endforeach()
  set(problems)
  foreach(t IN LISTS targets)
    if(t IN_LIST _reach_${t} AND NOT t IN_LIST QUOREL_KNOWN_LINK_CIRCLE)
      set(circle)
      foreach(d IN LISTS _reach_${t})
        if(t IN_LIST _reach_${d})
          list(APPEND circle ${d})
        endif()
      endforeach()
      list(JOIN circle ", " circle)
      list(APPEND problems "  ${t} links a library that links it back (the circle: ${circle})\n")
    endif()
  endforeach()
  if(problems)
    string(JOIN "" problems ${problems})
    message(FATAL_ERROR "Libraries must link downwards only:\n${problems}")
  endif()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorel_check_link_circles)
