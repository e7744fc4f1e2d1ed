# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)

if(VLCOMMON_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VLCOMMON_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VLCOMMON_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VLCOMMON_SANITIZE must be address, thread or empty")
endif()

find_package(Threads REQUIRED)
