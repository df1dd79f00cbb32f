# The core's layers. Each folder of src/ is one static library, velloma_<folder>,
# that links only the layer below it, and includes name the folder
# ("library/tree.hpp"). A layer's include root is a folder of the build that
# holds one link, to its own source folder, and nothing else: a header of a
# layer is found from that layer and from those that link it, never from a
# layer beneath, so an include that points up fails to compile, and a call
# that dodges the include fails to link.
#
# velloma_layer(<folder> [<library below>]) builds every .cpp of the folder
# but main.cpp, which belongs to an executable.
function(velloma_layer layer)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(velloma_${layer} STATIC ${sources})
  set(root ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${layer} ${root}/${layer} SYMBOLIC)
  target_include_directories(velloma_${layer} PUBLIC ${root})
  target_compile_options(velloma_${layer} PRIVATE -Wall -Wextra)
  if(ARGC GREATER 1)
    target_link_libraries(velloma_${layer} PUBLIC ${ARGV1})
  endif()
endfunction()
