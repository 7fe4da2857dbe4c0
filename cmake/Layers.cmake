# The program is built in layers, a folder and a library each, and a layer
# may use only the layers below it. The build holds to that: a layer's
# sources are compiled against an include folder of its own that holds
# links to its folder and to the folders of the layers below it, and to
# nothing else, so that an include pointing up the house does not compile.
# Tests, benchmarks and fuzz targets see every layer from the source root.

# quillet_layer(NAME SOURCES <files> [BELOW <layers>] [LIBRARIES <targets>])
# Makes the library quillet_NAME of the folder NAME from SOURCES (header-only
# when there are none), built on the layers BELOW and linked to LIBRARIES.
function(quillet_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;BELOW;LIBRARIES")
    set(folders ${name})
    foreach(below IN LISTS arg_BELOW)
        get_property(known GLOBAL PROPERTY quillet_layer_folders_${below} SET)
        if(NOT known)
            message(FATAL_ERROR "layer ${name} is built on ${below}, which is not made yet")
        endif()
        get_property(seen GLOBAL PROPERTY quillet_layer_folders_${below})
        list(APPEND folders ${seen})
    endforeach()
    list(REMOVE_DUPLICATES folders)
    set_property(GLOBAL PROPERTY quillet_layer_folders_${name} ${folders})

    set(view ${CMAKE_BINARY_DIR}/layers/${name})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(folder IN LISTS folders)
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
    endforeach()

    set(below_targets)
    foreach(below IN LISTS arg_BELOW)
        list(APPEND below_targets quillet_${below})
    endforeach()
    if(arg_SOURCES)
        add_library(quillet_${name} STATIC ${arg_SOURCES})
        target_include_directories(quillet_${name} PRIVATE ${view})
        target_link_libraries(quillet_${name} PUBLIC ${below_targets} ${arg_LIBRARIES})
    else()
        add_library(quillet_${name} INTERFACE)
        target_link_libraries(quillet_${name} INTERFACE ${below_targets} ${arg_LIBRARIES})
    endif()
endfunction()

# quillet_sees(TARGET LAYER): TARGET's sources see what LAYER's see.
function(quillet_sees target layer)
    target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/layers/${layer})
endfunction()
