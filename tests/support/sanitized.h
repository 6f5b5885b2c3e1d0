// RINGFLOW_SANITIZED is defined in a build with AddressSanitizer or
// ThreadSanitizer (g++ and clang tell it differently), whose runtimes reserve
// more address space than the limits that some tests put on the program.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RINGFLOW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RINGFLOW_SANITIZED 1
#endif
#endif
