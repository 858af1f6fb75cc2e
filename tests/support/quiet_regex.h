// <regex> for the tests. GCC 12 with the sanitizers warns inside the
// library's own compiler for regular expressions (-Wmaybe-uninitialized on
// std::function members it does initialise); the warnings are located in
// those header lines, and only those lines are silenced here.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif
