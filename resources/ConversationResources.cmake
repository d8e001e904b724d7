# Resources of the conversation view: the state and file icons rendered from
# their SVG sources, and the emoticon pictures rendered from Debian's colour
# emoji font. They form an object library whose objects go into every binary
# that links orvapp, so their registration runs without an explicit call.
find_package(Qt5 5.15 REQUIRED COMPONENTS Gui)
find_program(ORV_RSVG_CONVERT rsvg-convert REQUIRED)
set(ORV_EMOJI_FONT /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf CACHE FILEPATH "Colour emoji font the emoticon pictures are rendered from")
if(NOT EXISTS ${ORV_EMOJI_FONT})
  message(FATAL_ERROR "The emoticon pictures need ${ORV_EMOJI_FONT} (Debian package fonts-noto-color-emoji)")
endif()

set(_src ${CMAKE_SOURCE_DIR}/resources)
set(_out ${CMAKE_BINARY_DIR}/resources/conversation)
file(MAKE_DIRECTORY ${_out}/images)

# Icons.
file(GLOB _svgs CONFIGURE_DEPENDS ${_src}/conversation/svg/*.svg)
set(_pngs)
set(_qrc "<RCC>\n  <qresource prefix=\"/images\">\n")
foreach(_svg ${_svgs})
  get_filename_component(_name ${_svg} NAME_WE)
  set(_png ${_out}/images/${_name}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${ORV_RSVG_CONVERT} ${_svg} -o ${_png}
    DEPENDS ${_svg} VERBATIM)
  list(APPEND _pngs ${_png})
  string(APPEND _qrc "    <file alias=\"${_name}.png\">${_png}</file>\n")
endforeach()
string(APPEND _qrc "  </qresource>\n</RCC>\n")
file(WRITE ${_out}/conversation_images.qrc.in "${_qrc}")
configure_file(${_out}/conversation_images.qrc.in ${_out}/conversation_images.qrc COPYONLY)

add_custom_command(OUTPUT ${_out}/qrc_conversation_images.cpp
  COMMAND Qt5::rcc -name conversation_images ${_out}/conversation_images.qrc -o ${_out}/qrc_conversation_images.cpp
  DEPENDS ${_out}/conversation_images.qrc ${_pngs} VERBATIM)

# Emoticon pictures: the generator writes the pictures and their resource file.
add_executable(orv_emoji_render ${CMAKE_SOURCE_DIR}/tools/EmojiRender.cpp)
target_link_libraries(orv_emoji_render PRIVATE Qt5::Gui)
add_custom_command(OUTPUT ${_out}/emoji_one.qrc
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:orv_emoji_render> ${ORV_EMOJI_FONT} ${_src}/emoji_one/codes.txt ${_out}/emoji_one ${_out}/emoji_one.qrc
  DEPENDS orv_emoji_render ${_src}/emoji_one/codes.txt ${ORV_EMOJI_FONT} VERBATIM)
add_custom_command(OUTPUT ${_out}/qrc_emoji_one.cpp
  COMMAND Qt5::rcc -name emoji_one ${_out}/emoji_one.qrc -o ${_out}/qrc_emoji_one.cpp
  DEPENDS ${_out}/emoji_one.qrc VERBATIM)

add_library(orvconvresources OBJECT
  ${_out}/qrc_conversation_images.cpp ${_out}/qrc_emoji_one.cpp)
target_link_libraries(orvconvresources PRIVATE Qt5::Core)
