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
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
