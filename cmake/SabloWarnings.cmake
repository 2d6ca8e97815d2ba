# Warnings for every target the project builds; system headers (-isystem) stay quiet.
add_compile_options(-Wall -Wextra -Wshadow)

# Product code also warns on implicit narrowing, so a size or number that could be cut says so
# with a cast. Clang's -Wconversion also covers sign changes, which GCC's C++ mode leaves out, so
# both compilers check about the same.
function(sablo_product_warnings target)
  target_compile_options(${target} PRIVATE -Wconversion)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-sign-conversion)
  endif()
endfunction()
