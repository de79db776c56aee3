# Warnings and sanitizer flags shared by every target.
add_compile_options(-Wall -Wextra)
if(LUMKIT_WERROR)
    # gcc 12 reports std::string concatenations that it has inlined as
    # overlapping copies (GCC bug 105329): they stay warnings.
    add_compile_options(-Werror -Wno-error=restrict -Wno-error=stringop-overflow)
endif()

if(LUMKIT_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                        -fno-omit-frame-pointer)
    add_compile_definitions(_GLIBCXX_SANITIZE_VECTOR=1)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(LUMKIT_TSAN)
    # gcc 12's ThreadSanitizer runtime dies in the dynamic loader at start; clang-14's runs.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "LUMKIT_TSAN needs clang: add -DCMAKE_C_COMPILER=clang-14 "
                            "-DCMAKE_CXX_COMPILER=clang++-14")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
