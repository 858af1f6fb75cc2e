// The shader sources' include step (see shader_include.h).
#include "shader/shader_include.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Read again at each include line, so a new directory applies to whatever is resolved after it is
// set.
char g_dir[SHADER_INCLUDE_DIR_MAX] = "shaders";

// A text that grows by appending; `ok` turns false when memory runs out.
struct Text {
    // Null until the first append and zero-terminated after each successful one; there is no
    // destructor, so the holder must free it.
    char* data = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool ok = true;
};

// Once ok is false, later appends do nothing, so a caller can append freely and test ok once at
// the end.
void append(Text* t, const char* s, size_t n) {
    if (!t->ok) return;
    if (t->len + n + 1 > t->cap) {
        // The loop covers a piece larger than one doubling: a first append of 5000 bytes needs
        // 5001 with its terminator and gets 8192.
        size_t cap = t->cap ? t->cap * 2 : 4096;
        while (cap < t->len + n + 1) cap *= 2;
        // A failed realloc leaves the old block valid, so data is replaced only after the check
        // and can still be freed.
        char* grown = static_cast<char*>(realloc(t->data, cap));
        if (!grown) {
            t->ok = false;
            return;
        }
        t->data = grown;
        t->cap = cap;
    }
    memcpy(t->data + t->len, s, n);
    t->len += n;
    t->data[t->len] = '\0';
}

void append_str(Text* t, const char* s) { append(t, s, strlen(s)); }

const char* skip_blanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

bool name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

enum LineKind { LINE_PLAIN, LINE_INCLUDE, LINE_BAD_INCLUDE };

// Whether [p, end) is an include line; its name into `name` when it is one.
// A name is a plain file name: letters, digits, '_', '-', '.', not starting
// with '.', so it can never leave the include directory.
LineKind include_line(const char* p, const char* end, char name[SHADER_INCLUDE_NAME_MAX]) {
    p = skip_blanks(p, end);
    if (p == end || *p != '#') return LINE_PLAIN;
    p = skip_blanks(p + 1, end);
    const size_t kw = sizeof "include" - 1;
    // The length is tested first so that memcmp stays inside the line; other directives, such as
    // #version, leave here as plain lines.
    if (static_cast<size_t>(end - p) < kw || memcmp(p, "include", kw) != 0) return LINE_PLAIN;
    p = skip_blanks(p + kw, end);
    // From here on a departure is an error instead of plain text, so #include <a.glsl> is reported
    // and not passed on to the GLSL compiler.
    if (p == end || *p != '"') return LINE_BAD_INCLUDE;
    const char* first = ++p;
    while (p < end && name_char(*p)) ++p;
    const size_t n = static_cast<size_t>(p - first);
    // The name and its terminator must fit the buffer: 63 characters pass, 64 do not.
    if (p == end || *p != '"' || n == 0 || n >= SHADER_INCLUDE_NAME_MAX || *first == '.') {
        return LINE_BAD_INCLUDE;
    }
    memcpy(name, first, n);
    name[n] = '\0';
    p = skip_blanks(p + 1, end);
    // After the closing quote and blanks, only the line's end, a // comment or the '\r' of a CRLF
    // line is accepted.
    if (p < end && *p != '\r' && !(end - p >= 2 && p[0] == '/' && p[1] == '/')) return LINE_BAD_INCLUDE;
    return LINE_INCLUDE;
}

// Gives the newline or, on a last line without one, the terminator, so callers test *end before
// stepping past it.
const char* line_end(const char* p) {
    const char* nl = strchr(p, '\n');
    return nl ? nl : p + strlen(p);
}

// Whether `text` holds an include line of its own.
bool has_include(const char* text) {
    char name[SHADER_INCLUDE_NAME_MAX];
    for (const char* p = text; *p;) {
        const char* end = line_end(p);
        if (include_line(p, end, name) != LINE_PLAIN) return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

}  // namespace

void shader_set_include_dir(const char* dir) {
    if (!dir || !dir[0] || strlen(dir) >= sizeof g_dir) dir = "shaders";
    snprintf(g_dir, sizeof g_dir, "%s", dir);
}

const char* shader_include_dir(void) { return g_dir; }

char* shader_resolve_includes(const char* source, ShaderIncludeReader read, char* error,
                              size_t error_cap) {
    if (error && error_cap) error[0] = '\0';
    if (!source) source = "";
    Text out;
    int line = 1, count = 0;
    // Counts the lines of source alone, not those spliced in, because the error texts and the
    // #line marks both refer to the caller's numbering.
    for (const char* p = source; *p; ++line) {
        const char* end = line_end(p);
        const char* next = *end ? end + 1 : end;
        char name[SHADER_INCLUDE_NAME_MAX];
        const LineKind kind = include_line(p, end, name);
        if (kind == LINE_PLAIN) {
            append(&out, p, static_cast<size_t>(next - p));
            p = next;
            continue;
        }
        char path[SHADER_INCLUDE_DIR_MAX + SHADER_INCLUDE_NAME_MAX + 2];
        snprintf(path, sizeof path, "%s/%s", g_dir, kind == LINE_INCLUDE ? name : "");
        char* text = nullptr;
        const char* why = nullptr;
        if (kind == LINE_BAD_INCLUDE) {
            why = "malformed #include: want #include \"name\" with a plain file name";
        } else if (++count > SHADER_INCLUDE_MAX) {
            why = "too many #include lines";
        } else if (!read || !(text = read(path))) {
            why = "no such file";
        } else if (has_include(text)) {
            why = "it includes another file (includes do not nest)";
        }
        if (why) {
            if (error && error_cap) {
                if (kind == LINE_BAD_INCLUDE) {
                    snprintf(error, error_cap, "0:%d(1): error: %s", line, why);
                } else {
                    snprintf(error, error_cap, "0:%d(1): error: #include \"%s\" (%s): %s", line, name,
                             path, why);
                }
            }
            free(text);
            free(out.data);
            return nullptr;
        }
        char mark[48];
        snprintf(mark, sizeof mark, "#line 1 %d\n", count);
        append_str(&out, mark);
        const size_t n = strlen(text);
        append(&out, text, n);
        // A directive must start its own line; without this newline the next mark would be glued
        // to the file's last line.
        if (n == 0 || text[n - 1] != '\n') append_str(&out, "\n");
        snprintf(mark, sizeof mark, "#line %d 0\n", line + 1);
        append_str(&out, mark);
        free(text);
        p = next;
    }
    // An empty source has appended nothing; this allocates an empty string so that null keeps
    // meaning failure.
    if (!out.data) append(&out, "", 0);
    if (!out.ok) {
        if (error && error_cap) snprintf(error, error_cap, "0:1(1): error: out of memory");
        free(out.data);
        return nullptr;
    }
    return out.data;
}
