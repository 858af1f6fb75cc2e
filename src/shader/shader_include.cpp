// The shader sources' include step (see shader_include.h).
#include "shader/shader_include.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_io.h"

namespace {

struct IncludeDir {
    char dir[FILE_PATH_CAP] = "shaders";
    bool too_long = false;  // every include fails, naming it, rather than read elsewhere
};
IncludeDir g_include;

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

bool word_char(char c) { return name_char(c) && c != '-' && c != '.'; }

const char* find2(const char* p, const char* end, char a, char b) {
    for (; p + 1 < end; ++p)
        if (p[0] == a && p[1] == b) return p;
    return nullptr;
}

// Skips blanks and block comments that close on the line; *open when one
// does not (then the rest of the line is inside it).
const char* skip_space(const char* p, const char* end, bool* open) {
    for (;;) {
        p = skip_blanks(p, end);
        if (end - p < 2 || p[0] != '/' || p[1] != '*') return p;
        const char* close = find2(p + 2, end, '*', '/');
        if (!close) {
            *open = true;
            return end;
        }
        p = close + 2;
    }
}

// Whether a block comment is still open at the end of [p, end), starting
// outside one. GLSL has no string literals, so every "/*" counts.
bool opens_comment(const char* p, const char* end) {
    bool in_block = false;
    for (; p + 1 < end; ++p) {
        if (in_block) {
            if (p[0] == '*' && p[1] == '/') {
                in_block = false;
                ++p;
            }
        } else if (p[0] == '/' && p[1] == '/') {
            return false;
        } else if (p[0] == '/' && p[1] == '*') {
            in_block = true;
            ++p;
        }
    }
    return in_block;
}

// The end of a directive: nothing but blanks, comments or a carriage return.
bool directive_ends(const char* p, const char* end, bool* open) {
    p = skip_space(p, end, open);
    if (*open) return true;
    return p == end || *p == '\r' || (end - p >= 2 && p[0] == '/' && p[1] == '/');
}

enum LineKind { LINE_PLAIN, LINE_INCLUDE, LINE_BAD_INCLUDE, LINE_DEAD_INCLUDE };

enum { COND_DEPTH_MAX = 64 };
enum CondKind : unsigned char { COND_UNKNOWN, COND_ZERO, COND_ONE };

// What the preprocessor would see of the lines so far: whether a block
// comment is open, and the conditionals whose outcome is plain (`#if 0` and
// `#if 1` with their `#else`/`#elif`; any other condition counts as taken,
// both ways, as the compiler will decide).
struct Scan {
    bool in_comment = false;
    int depth = 0;    // open conditionals
    int dead_at = 0;  // the depth whose group is skipped; 0 while live
    CondKind kinds[COND_DEPTH_MAX] = {};
};

void conditional(Scan* s, const char* word, size_t n, const char* rest, const char* end) {
    auto is = [&](const char* w) { return n == strlen(w) && memcmp(word, w, n) == 0; };
    if (is("if") || is("ifdef") || is("ifndef")) {
        ++s->depth;
        CondKind kind = COND_UNKNOWN;
        if (is("if")) {
            bool open = false;
            const char* v = skip_space(rest, end, &open);
            const char* ve = v;
            while (ve < end && word_char(*ve)) ++ve;
            bool open_after = false;
            if (!open && ve - v == 1 && (*v == '0' || *v == '1') && directive_ends(ve, end, &open_after))
                kind = *v == '0' ? COND_ZERO : COND_ONE;
        }
        if (s->depth < COND_DEPTH_MAX) s->kinds[s->depth] = kind;
        if (s->dead_at == 0 && kind == COND_ZERO) s->dead_at = s->depth;
    } else if (is("else") || is("elif")) {
        if (s->depth <= 0 || s->depth >= COND_DEPTH_MAX) return;
        CondKind& kind = s->kinds[s->depth];
        if (s->dead_at == s->depth && kind == COND_ZERO) {
            s->dead_at = 0;  // an #elif's own condition is the compiler's to judge
        } else if (s->dead_at == 0 && kind == COND_ONE) {
            s->dead_at = s->depth;
        }
        kind = COND_UNKNOWN;
    } else if (is("endif")) {
        if (s->depth <= 0) return;
        if (s->dead_at == s->depth) s->dead_at = 0;
        --s->depth;
    }
}

// What the line [p, end) is, the scan's state moved past it; an include's
// name into `name`, *comment_after when its line leaves a comment open.
// A name is a plain file name: letters, digits, '_', '-', '.', not starting
// with '.', so it can never leave the include directory.
LineKind include_line(Scan* s, const char* p, const char* end, char name[SHADER_INCLUDE_NAME_MAX],
                      bool* comment_after) {
    *comment_after = false;
    if (s->in_comment) {
        const char* close = find2(p, end, '*', '/');
        if (!close) return LINE_PLAIN;
        s->in_comment = false;
        p = close + 2;
    }
    bool open = false;
    p = skip_space(p, end, &open);
    if (!open && (p == end || *p != '#')) {
        s->in_comment = opens_comment(p, end);
        return LINE_PLAIN;
    }
    if (!open) p = skip_space(p + 1, end, &open);
    if (open) {
        s->in_comment = true;
        return LINE_PLAIN;
    }
    const char* word = p;
    while (p < end && word_char(*p)) ++p;
    const size_t n = static_cast<size_t>(p - word);
    if (n != 7 || memcmp(word, "include", 7) != 0) {
        conditional(s, word, n, p, end);
        s->in_comment = opens_comment(p, end);
        return LINE_PLAIN;
    }
    if (s->dead_at != 0) {
        s->in_comment = opens_comment(p, end);
        return LINE_DEAD_INCLUDE;
    }
    p = skip_space(p, end, &open);
    if (open || p == end || *p != '"') return LINE_BAD_INCLUDE;
    const char* first = ++p;
    while (p < end && name_char(*p)) ++p;
    const size_t len = static_cast<size_t>(p - first);
    if (p == end || *p != '"' || len == 0 || len >= SHADER_INCLUDE_NAME_MAX || *first == '.') {
        return LINE_BAD_INCLUDE;
    }
    memcpy(name, first, len);
    name[len] = '\0';
    if (!directive_ends(p + 1, end, &open)) return LINE_BAD_INCLUDE;
    s->in_comment = *comment_after = open;
    return LINE_INCLUDE;
}

// Gives the newline or, on a last line without one, the terminator, so callers test *end before
// stepping past it.
const char* line_end(const char* p) {
    const char* nl = strchr(p, '\n');
    return nl ? nl : p + strlen(p);
}

// Whether `text` holds an include line of its own that would be resolved.
bool has_include(const char* text) {
    char name[SHADER_INCLUDE_NAME_MAX];
    Scan scan;
    bool open;
    for (const char* p = text; *p;) {
        const char* end = line_end(p);
        const LineKind kind = include_line(&scan, p, end, name, &open);
        if (kind == LINE_INCLUDE || kind == LINE_BAD_INCLUDE) return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

}  // namespace

void shader_set_include_dir(const char* dir) {
    if (!dir || !dir[0]) dir = "shaders";
    g_include.too_long = strlen(dir) >= sizeof g_include.dir;
    snprintf(g_include.dir, sizeof g_include.dir, "%s", dir);
}

const char* shader_include_dir(void) { return g_include.dir; }

char* shader_resolve_includes(const char* source, ShaderIncludeReader read, char* error,
                              size_t error_cap) {
    if (error && error_cap) error[0] = '\0';
    if (!source) source = "";
    Text out;
    Scan scan;
    int line = 1, count = 0;
    for (const char* p = source; *p; ++line) {
        const char* end = line_end(p);
        const char* next = *end ? end + 1 : end;
        char name[SHADER_INCLUDE_NAME_MAX];
        bool comment_after = false;
        const LineKind kind = include_line(&scan, p, end, name, &comment_after);
        if (kind == LINE_PLAIN) {
            append(&out, p, static_cast<size_t>(next - p));
            p = next;
            continue;
        }
        if (kind == LINE_DEAD_INCLUDE) {
            // Skipped by the compiler too; the line stays, empty, for the numbering.
            append(&out, "\n", *end ? 1 : 0);
            p = next;
            continue;
        }
        char path[int(FILE_PATH_CAP) + int(SHADER_INCLUDE_NAME_MAX) + 2];
        snprintf(path, sizeof path, "%s/%s", g_include.dir, kind == LINE_INCLUDE ? name : "");
        char* text = nullptr;
        const char* why = nullptr;
        if (kind == LINE_BAD_INCLUDE) {
            why = "malformed #include: want #include \"name\" with a plain file name";
        } else if (g_include.too_long) {
            why = "the include directory's path is longer than the system takes";
        } else if (++count > SHADER_INCLUDE_MAX) {
            why = "too many #include lines";
        } else if (!read) {
            why = "no such file";
        } else if (!(text = read(path, &why))) {
            if (!why) why = "no such file";
        } else if (has_include(text)) {
            why = "it includes another file (includes do not nest)";
        }
        if (why) {
            if (error && error_cap) {
                if (kind == LINE_BAD_INCLUDE) {
                    snprintf(error, error_cap, "0:%d(1): error: %s", line, why);
                } else if (g_include.too_long) {
                    snprintf(error, error_cap, "0:%d(1): error: #include \"%s\": %s", line, name, why);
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
        if (n == 0 || text[n - 1] != '\n') append_str(&out, "\n");
        // A comment the include line opened goes on over the lines after it.
        snprintf(mark, sizeof mark, "#line %d 0%s\n", line + 1, comment_after ? " /*" : "");
        append_str(&out, mark);
        free(text);
        p = next;
    }
    if (!out.data) append(&out, "", 0);
    if (!out.ok) {
        if (error && error_cap) snprintf(error, error_cap, "0:1(1): error: out of memory");
        free(out.data);
        return nullptr;
    }
    return out.data;
}
