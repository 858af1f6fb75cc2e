// The short text summary printed after the reader's messages.
#pragma once

#include <cstdio>

#include "load_demo.h"

void inspect_print_summary(const Inspection& in, const char* path, FILE* out);
