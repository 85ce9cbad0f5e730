# String cipher (and file cipher, hashes) against OpenSSL doing the same computation.
find_package(OpenSSL REQUIRED)
mis_add_bench(cipher_bench ${CMAKE_CURRENT_LIST_DIR}/cipher_bench.cpp)
target_link_libraries(cipher_bench PRIVATE misshared OpenSSL::Crypto)
