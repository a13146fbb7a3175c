#pragma once

// Marks a function whose loops are written for the compiler to vectorise: on processors with AVX2 a second copy of
// it, chosen when the program loads, uses it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KELMORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KELMORA_VECTOR_CLONES
#endif
