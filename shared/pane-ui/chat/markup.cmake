# The chat message markup: the message with its bubble and copy button, its Markdown blocks and
# part rows, the attachment strip with its chips and more-files tile, the tool and thinking line,
# and the galleries; components of the Corvella.Pane module (included by the module's folder
# before the module is made), with their icons.
foreach(component
    PartRichText ParagraphBlock HeadingBlock QuoteBlock RuleBlock ListItemBlock CodeBlock PartCodeBlock
    MessagePartsView
    FileChip MoreFilesTile AttachmentStrip BubbleFill ChatMessage MessageGallery ToolCallView
    ToolCallGallery ChatKeyNotice JumpToLatestButton ChatTranscriptRow ChatView TranscriptGallery
    ChatViewGallery ComposerChip ComposerInput ComposerGallery)
  list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/${component}.qml)
endforeach()
# The composer's menu and its rows, and the model picker's place over the composer.
foreach(component
    MenuSeparatorLine MenuHeadingText ComposerMenuEntry ComposerMenuRow ComposerMenuPopup
    ModelPickerPopup)
  list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/${component}.qml)
endforeach()
# The transcript's notice and summary rows and the empty chat's suggestions.
foreach(component ChatNoticeRow ChatDividerRow SuggestionChip ChatEmptyState)
  list(APPEND pane_qml_files ${CMAKE_CURRENT_LIST_DIR}/${component}.qml)
endforeach()
set(chat_icons)
foreach(icon
    arrow-down check chevron-down chevron-right copy file-document file-pdf file-picture
    composer-plus composer-send composer-stop file-plain file-rejected file-sheet file-slides history new-chat notice-alert notice-info
    sample-photo sparkle tool-alert tool-bulb tool-eye tool-globe tool-globe-search tool-pencil
    tool-shield-check tool-slide-add)
  list(APPEND chat_icons ${CMAKE_CURRENT_LIST_DIR}/icons/chat/${icon}.svg)
endforeach()
qt_add_resources(corvella_pane_ui pane_chat_icons
  PREFIX /corvella/icons
  BASE ${CMAKE_CURRENT_LIST_DIR}/icons
  FILES ${chat_icons})

set(chat_tests_dir ${CMAKE_CURRENT_LIST_DIR}/tests)
# The chat's tests over corvella_pane_ui, one program: the Markdown cases and the view's logic
# (chat.cmake's sources), the message with its blocks, strip, pictures and repaints, the tool and
# thinking line, and the notice row.
pane_qt_test(pane_chat_tests
  SOURCES
    ${chat_tests_dir}/markdown_test.cpp
    ${chat_tests_dir}/chat_view_test.cpp
    ${chat_tests_dir}/message_fixture.h
    ${chat_tests_dir}/message_records_test.cpp
    ${chat_tests_dir}/message_blocks_test.cpp
    ${chat_tests_dir}/attachment_strip_test.cpp
    ${chat_tests_dir}/chat_message_test.cpp
    ${chat_tests_dir}/message_gallery_snapshot_test.cpp
    ${chat_tests_dir}/message_repaint_test.cpp
    ${chat_tests_dir}/tool_call_view_test.cpp
    ${chat_tests_dir}/chat_notice_test.cpp
  DEPS corvella_pane_ui)
target_include_directories(pane_chat_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_compile_definitions(pane_chat_tests PRIVATE
  PANE_CHAT_SNAPSHOT_DIR="${chat_tests_dir}/snapshots"
  PANE_CHAT_SNAPSHOT_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/chat-snapshot-failures")

# The transcript, the composer box and pane, and the composer's menu, one program.
pane_qt_test(pane_chat_view_tests
  SOURCES
    ${chat_tests_dir}/chat_view_fixture.h
    ${chat_tests_dir}/toolkit_warnings.h
    ${chat_tests_dir}/transcript_view_test.cpp
    ${chat_tests_dir}/transcript_snapshot_test.cpp
    ${chat_tests_dir}/composer_input_test.cpp
    ${chat_tests_dir}/composer_pane_test.cpp
    ${chat_tests_dir}/composer_menu_test.cpp
  DEPS corvella_pane_ui corvella_agent_onedrive)
target_compile_definitions(pane_chat_view_tests PRIVATE
  PANE_CHAT_SNAPSHOT_DIR="${chat_tests_dir}/snapshots"
  PANE_CHAT_SNAPSHOT_OUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/chat-view-snapshot-failures")

corvella_fuzz(fuzz_chat_message ENTRY ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_chat_message.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/corpus
  DEPS corvella_pane_ui
  # The fuzz entry keeps one window for the whole run and never tears it down (the toolkit's
  # engine does not survive the process's exit order), so leaks are not what it looks for:
  # crashes, hangs and memory errors are.
  ENVIRONMENT QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${PANE_QT_TEST_RUNTIME_DIR}
    LSAN_OPTIONS=detect_leaks=0)
# The composer box's side of an edit: texts and carets written back, chips placed and the caret
# kept out of them. One window for the run, as above.
corvella_fuzz(fuzz_composer_edit ENTRY ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_composer_edit.cpp
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/fuzz/composer-corpus
  DEPS corvella_pane_ui
  ENVIRONMENT QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=${PANE_QT_TEST_RUNTIME_DIR}
    LSAN_OPTIONS=detect_leaks=0)
