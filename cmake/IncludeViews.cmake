# Every include names its folder from the repository's root ("db/SqlConnection.h"). The programs,
# the tools and the tests see the whole root; a layer sees only its own folder and the layers
# below it, through a view in the build tree that links just their headers. So an include of a
# higher layer is not found and fails the build (tests/layers/ checks that it does).
get_filename_component(QUORLAN_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# quorlan_include_view(TARGET SCOPE FOLDER...): puts on TARGET's include path a view showing the
# headers of each FOLDER (from the root; a folder's subfolders only when listed themselves).
function(quorlan_include_view target scope)
  set(view ${CMAKE_BINARY_DIR}/include_views/${target})
  file(REMOVE_RECURSE ${view})
  foreach(folder IN LISTS ARGN)
    file(GLOB headers CONFIGURE_DEPENDS ${QUORLAN_SOURCE_ROOT}/${folder}/*.h)
    file(MAKE_DIRECTORY ${view}/${folder})
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${view}/${folder}/${name} SYMBOLIC)
    endforeach()
  endforeach()
  target_include_directories(${target} ${scope} ${view})
endfunction()
