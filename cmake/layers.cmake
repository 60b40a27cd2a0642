# The folders of src/, read from scripts/layers.table, each built as a
# target of its own so that the table holds by construction:
# - skeldavo_headers_<id>: the folder's headers (an interface library), on a
#   generated include root that holds the folder itself and the folders it
#   reaches through its row (those the row names, and theirs: their headers
#   include their own), nothing else. Every include is spelt from src/
#   ("commands/menus.h"), so an include of any other folder is not found.
#   Which of the folders reached a file may include itself is the row's,
#   kept by scripts/check-layers (cat reaches platform/pc through texts, but
#   includes only texts);
# - layer_<id>: its sources (an object library) compiled against that root;
# - with the tests, layer_<id>_headers_alone: each header of the folder
#   compiled on its own against the same root, so that a header that only
#   other folders include is held to its row too.
# <id> is the folder with '_' for '/': platform_pc for platform/pc.
#
# After reading the table:
#   SKELDAVO_LAYERS          every folder, in the table's order
#   SKELDAVO_PURE_LAYERS     the folders without the operating system
#   SKELDAVO_SYSTEM_LAYERS   the pure ones besides platform/pc: the system
#   SKELDAVO_PROGRAM_LAYERS  those that name platform/linux: the program's own
# The operating system is for platform/linux and the folders that name it;
# scripts/check-layers follows the same rule.

set(SKELDAVO_LAYER_TABLE ${PROJECT_SOURCE_DIR}/scripts/layers.table)
set(SKELDAVO_LAYER_ROOTS ${PROJECT_BINARY_DIR}/layers)

function(skeldavo_layer_id folder out)
  string(REPLACE "/" "_" id "${folder}")
  set(${out} ${id} PARENT_SCOPE)
endfunction()

# Reads the table: for each folder, the folders its row names
# (SKELDAVO_LAYER_NAMES_<id>) and all the folders it reaches through them
# (SKELDAVO_LAYER_REACHES_<id>: its include root, and what the symbol gate
# lets its objects take from the project).
macro(skeldavo_read_layers)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SKELDAVO_LAYER_TABLE})
  file(STRINGS ${SKELDAVO_LAYER_TABLE} layer_rows REGEX "^[ \t]*[^# \t]")
  set(SKELDAVO_LAYERS)
  set(SKELDAVO_PURE_LAYERS)
  set(SKELDAVO_SYSTEM_LAYERS)
  set(SKELDAVO_PROGRAM_LAYERS)
  foreach(layer_row IN LISTS layer_rows)
    string(STRIP "${layer_row}" layer_row)
    string(REGEX REPLACE "[ \t]+" ";" layer_words "${layer_row}")
    list(POP_FRONT layer_words layer_folder)
    if(layer_folder STREQUAL "folder")  # the heading
      continue()
    endif()
    list(REMOVE_ITEM layer_words "-")
    skeldavo_layer_id(${layer_folder} layer_id)
    set(SKELDAVO_LAYER_NAMES_${layer_id} ${layer_words})
    set(layer_reaches ${layer_words})
    foreach(layer_named IN LISTS layer_words)
      if(NOT layer_named IN_LIST SKELDAVO_LAYERS)
        message(FATAL_ERROR "${SKELDAVO_LAYER_TABLE}: ${layer_folder} names ${layer_named}, "
                            "which is not a row above it")
      endif()
      skeldavo_layer_id(${layer_named} layer_named_id)
      list(APPEND layer_reaches ${SKELDAVO_LAYER_REACHES_${layer_named_id}})
    endforeach()
    list(REMOVE_DUPLICATES layer_reaches)
    set(SKELDAVO_LAYER_REACHES_${layer_id} ${layer_reaches})
    list(APPEND SKELDAVO_LAYERS ${layer_folder})
    if(layer_folder STREQUAL "platform/linux")
    elseif("platform/linux" IN_LIST layer_words)
      list(APPEND SKELDAVO_PROGRAM_LAYERS ${layer_folder})
    else()
      list(APPEND SKELDAVO_PURE_LAYERS ${layer_folder})
      if(NOT layer_folder STREQUAL "platform/pc")
        list(APPEND SKELDAVO_SYSTEM_LAYERS ${layer_folder})
      endif()
    endif()
  endforeach()
endmacro()

# The files of `folder` under src/ that end in one of the given suffixes,
# found anew whenever one comes or goes; those of a deeper folder of the
# table are that folder's.
function(skeldavo_layer_files folder out)
  set(patterns)
  foreach(suffix IN LISTS ARGN)
    list(APPEND patterns ${PROJECT_SOURCE_DIR}/src/${folder}/*${suffix})
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${patterns})
  foreach(other IN LISTS SKELDAVO_LAYERS)
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      list(FILTER files EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${other}/")
    endif()
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The targets of each folder, and its include root of links into src/.
function(skeldavo_add_layers)
  foreach(folder IN LISTS SKELDAVO_LAYERS)
    skeldavo_layer_id(${folder} id)
    set(root ${SKELDAVO_LAYER_ROOTS}/${id}/include)
    file(REMOVE_RECURSE ${root})  # the links alone; what they point to stays
    foreach(visible IN LISTS folder SKELDAVO_LAYER_REACHES_${id})
      get_filename_component(parent ${root}/${visible} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${visible} ${root}/${visible} SYMBOLIC)
    endforeach()
    add_library(skeldavo_headers_${id} INTERFACE)
    target_include_directories(skeldavo_headers_${id} INTERFACE ${root})

    skeldavo_layer_files(${folder} sources .cpp)
    if(sources)
      add_library(layer_${id} OBJECT ${sources})
      target_link_libraries(layer_${id} PUBLIC skeldavo_headers_${id})
    else()  # headers only
      add_library(layer_${id} INTERFACE)
      target_link_libraries(layer_${id} INTERFACE skeldavo_headers_${id})
    endif()

    if(SKELDAVO_TESTS)
      skeldavo_layer_files(${folder} headers .h .hpp)
      set(alone)
      foreach(header IN LISTS headers)
        file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR}/src ${header})
        string(REGEX REPLACE "[/.]" "_" unit "${name}")
        set(unit ${SKELDAVO_LAYER_ROOTS}/${id}/alone/${unit}.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${name}\"\n")
        list(APPEND alone ${unit})
      endforeach()
      if(alone)
        add_library(layer_${id}_headers_alone OBJECT ${alone})
        target_link_libraries(layer_${id}_headers_alone PRIVATE skeldavo_headers_${id})
      endif()
    endif()
  endforeach()
endfunction()

# What the folder's code is compiled with besides its include root: the
# libraries it calls (their headers and definitions).
function(skeldavo_layer_uses folder)
  skeldavo_layer_id(${folder} id)
  target_link_libraries(skeldavo_headers_${id} INTERFACE ${ARGN})
endfunction()

# Builds `target` (a library or the program) of the objects of the given
# folders; what links it sees their headers as their rows do.
function(skeldavo_target_layers target)
  foreach(folder IN LISTS ARGN)
    skeldavo_layer_id(${folder} id)
    target_link_libraries(${target} PUBLIC layer_${id})
    set_property(GLOBAL APPEND PROPERTY SKELDAVO_LAYER_TARGET_${id} ${target})
  endforeach()
endfunction()

# What scripts/check-symbols reads: for each folder its library, whether it
# is pure, the folders it reaches, and its object files; and the
# sanitizers the build was made with.
function(skeldavo_write_symbol_manifest)
  set(content "sanitize\t${SKELDAVO_SANITIZE}\n")
  foreach(folder IN LISTS SKELDAVO_LAYERS)
    skeldavo_layer_id(${folder} id)
    get_property(library GLOBAL PROPERTY SKELDAVO_LAYER_TARGET_${id})
    if(folder IN_LIST SKELDAVO_PURE_LAYERS)
      set(kind pure)
    else()
      set(kind os)
    endif()
    list(JOIN SKELDAVO_LAYER_REACHES_${id} " " reaches)
    string(APPEND content "layer\t${folder}\t${library}\t${kind}\t${reaches}\n")
    get_target_property(type layer_${id} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      string(APPEND content "object\t${folder}\t"
                            "$<JOIN:$<TARGET_OBJECTS:layer_${id}>,\nobject\t${folder}\t>\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${SKELDAVO_LAYER_ROOTS}/symbols.manifest CONTENT "${content}")
endfunction()
