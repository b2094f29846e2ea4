# Every input that ever tripped the fuzzer, replayed through the harness's own driver.
tolmar_add_test(CorpusTest CorpusTest.cpp ${PROJECT_SOURCE_DIR}/fuzz/ReadEverything.cpp
  ${PROJECT_SOURCE_DIR}/fuzz/ParseHeaders.cpp)
target_include_directories(CorpusTest PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
target_link_libraries(CorpusTest PRIVATE Tolmar::fits_reader)
target_compile_definitions(CorpusTest PRIVATE
  TOLMAR_CORPUS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/corpus")
# The cases are the folder's files, so a new file must rebuild and rediscover them.
file(GLOB corpusFiles CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/*)
set_property(SOURCE CorpusTest.cpp APPEND PROPERTY OBJECT_DEPENDS ${corpusFiles})
