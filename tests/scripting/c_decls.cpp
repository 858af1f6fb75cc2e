/*
 * Scans source text character by character, without a C parser, and turns prototypes into strings
 * that compare with ==. Host headers go to c_host_decls, which looks for export marks; FFI text
 * goes to c_ffi_decls, which looks for function names and walks back over the return type. Both
 * cut out one prototype and hand it to parse_prototype, which relies on c_canonical_type for the
 * return type and parameters, and c_compare then matches the results by name. For C++ sources,
 * c_string_literals has to run first. Comment stripping and pointer unwrapping overwrite
 * characters with spaces instead of erasing them, so offsets and line tables stay valid from step
 * to step.
 */
#include "scripting/c_decls.h"

#include <cctype>
#include <cstring>
#include <set>

namespace {

// The cast matters because isalnum is undefined for a negative char, which a byte above 127 can be
// where char is signed.
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Words that make up a type, never a parameter's name.
const std::set<std::string>& type_words() {
    // c_ffi_decls recognises a return type only through these words, so a new return type used in
    // FFI text has to be added here. c_canonical_type also uses the set to tell an unnamed
    // `unsigned int` from a type followed by a parameter name.
    static const std::set<std::string> words = {
        "void",    "char",    "short",    "int",      "long",     "float",   "double",  "signed",
        "unsigned", "bool",   "_Bool",    "const",    "volatile", "struct",  "size_t",  "int8_t",
        "uint8_t", "int16_t", "uint16_t", "int32_t",  "uint32_t", "int64_t", "uint64_t", "intptr_t",
        "uintptr_t", "PlayState", "NivraPlayState", "Demo", "__pid_t", "pid_t", "__useconds_t"};
    return words;
}

// The same type under another name, on the platforms the player is built for.
const std::map<std::string, std::string>& aliases() {
    // Looked up once per word and not again on the result, so a target must already be in its
    // final spelling. A target may have two words, as GLubyte does.
    static const std::map<std::string, std::string> a = {
        {"int32_t", "int"},         {"uint32_t", "unsigned"},     {"PlayState", "NivraPlayState"},
        {"GLenum", "unsigned"},     {"GLbitfield", "unsigned"},   {"GLuint", "unsigned"},
        {"GLint", "int"},           {"GLsizei", "int"},           {"GLboolean", "unsigned char"},
        {"GLubyte", "unsigned char"}, {"GLfloat", "float"},       {"GLclampf", "float"},
        {"GLdouble", "double"},     {"GLclampd", "double"},       {"GLvoid", "void"},
        {"GLchar", "char"},         {"GLsizeiptr", "int64_t"},    {"GLintptr", "int64_t"},
        {"GLuint64", "uint64_t"},   {"GLint64", "int64_t"},       {"__pid_t", "int"},
        {"pid_t", "int"},           {"__useconds_t", "unsigned"}};
    return a;
}

// Words that are no part of the type.
bool dropped_word(const std::string& w) {
    // With the mark GLAPI, `GLAPI void GLAPIENTRY glX(` leaves "void GLAPIENTRY" before the name,
    // and dropping the second word gives the return type void.
    return w == "struct" || w == "extern" || w == "inline" || w == "static" || w == "GLAPIENTRY" ||
           w == "APIENTRY" || w == "GLAPI" || w == "__THROW" || w == "__stdcall";
}

// Comments replaced by spaces (newlines kept, so lines still count).
std::string strip_comments(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '/' && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (out[i] == '/' && out[i + 1] == '*') {
            size_t j = i;
            while (j + 1 < out.size() && !(out[j] == '*' && out[j + 1] == '/')) {
                if (out[j] != '\n') out[j] = ' ';
                ++j;
            }
            for (size_t k = j; k < j + 2 && k < out.size(); ++k) out[k] = ' ';
            i = j + 1;
        }
    }
    return out;
}

// Identifiers and numbers stay whole, whitespace vanishes and other characters become tokens of
// their own: "char* a[2]" gives char, *, a, [, 2, ].
std::vector<std::string> tokens(const std::string& s) {
    std::vector<std::string> t;
    for (size_t i = 0; i < s.size();) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else if (ident_char(s[i])) {
            size_t j = i;
            while (j < s.size() && ident_char(s[j])) ++j;
            t.push_back(s.substr(i, j - i));
            i = j;
        } else {
            t.push_back(std::string(1, s[i]));
            ++i;
        }
    }
    return t;
}

// Lines count from 1. Text with blanked comments gives the same answer as the raw source, because
// its newlines are still in place.
int line_at(const std::string& text, size_t pos) {
    int line = 1;
    for (size_t i = 0; i < pos && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

// "ret name(params)" at [begin, end) of `text` into *d; false when it is not one.
bool parse_prototype(const std::string& s, CDecl* d) {
    // The first '(' opens the parameter list and the last ')' closes it, so the caller must cut
    // the text to a single prototype.
    const size_t open = s.find('(');
    const size_t close = s.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    size_t name_end = open;
    while (name_end > 0 && std::isspace(static_cast<unsigned char>(s[name_end - 1]))) --name_end;
    size_t name_begin = name_end;
    while (name_begin > 0 && ident_char(s[name_begin - 1])) --name_begin;
    if (name_begin == name_end) return false;
    d->name = s.substr(name_begin, name_end - name_begin);
    d->ret = c_canonical_type(s.substr(0, name_begin), false);
    // Nothing before the name means a call or a macro use. *d already holds a name by now, so its
    // contents count only when the result is true.
    if (d->ret.empty()) return false;
    d->params.clear();
    const std::string inner = s.substr(open + 1, close - open - 1);
    size_t at = 0;
    // Using <= lets an empty list run once and yield an empty piece, which is not stored. After
    // the last piece `at` is inner.size() + 1, which ends the loop.
    while (at <= inner.size()) {
        size_t comma = inner.find(',', at);
        if (comma == std::string::npos) comma = inner.size();
        const std::string p = c_canonical_type(inner.substr(at, comma - at), true);
        if (!p.empty()) d->params.push_back(p);
        at = comma + 1;
    }
    // Makes `f(void)` and `f()` equal, both with no parameters.
    if (d->params.size() == 1 && d->params[0] == "void") d->params.clear();
    return true;
}

}  // namespace

std::string CDecl::text() const {
    std::string s = ret + " " + name + "(";
    for (size_t i = 0; i < params.size(); ++i) s += (i ? ", " : "") + params[i];
    return s + ")";
}

std::string c_canonical_type(const std::string& decl, bool has_name) {
    std::vector<std::string> t = tokens(decl);
    // The name is the last word when a type word or '*' comes before it.
    if (has_name && t.size() >= 2) {
        // For "float out[16]" the tokens are float, out, [, 16, ]. The walk goes from index 4 back
        // to '[' at 2, then to `out` at 1, and erasing that leaves "float[16]".
        size_t last = t.size() - 1;
        while (last > 0 && t[last] == "]") {  // "float out[16]": the name before the brackets
            while (last > 0 && t[last] != "[") --last;
            if (last > 0) --last;
        }
        // An unnamed parameter must keep its last word: "const char*" ends in '*' and "unsigned
        // int" in a type word, so neither loses anything.
        if (ident_char(t[last][0]) && !type_words().count(t[last]) && !aliases().count(t[last]) &&
            !dropped_word(t[last])) {
            t.erase(t.begin() + long(last));
        }
    }
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size(); ++i) {
        std::string w = t[i];
        if (dropped_word(w)) continue;
        const auto alias = aliases().find(w);
        if (alias != aliases().end()) w = alias->second;
        // `unsigned int` shrinks to unsigned and `signed int` to int. The alias step comes first,
        // so `int32_t` is already int when this test sees it.
        if (w == "int" && !out.empty() && (out.back() == "unsigned" || out.back() == "signed")) {
            if (out.back() == "signed") out.back() = "int";
            continue;
        }
        // A two-word alias is split again so that `out` holds single words.
        for (const std::string& part : tokens(w)) out.push_back(part);
    }
    std::string s;
    for (const std::string& w : out) {
        // No space goes before '*' or a bracket, nor right after '[', so "char * * x" and "char
        // **x" both end as "char**".
        if (!s.empty() && w != "*" && w != "[" && w != "]" && s.back() != '[') s += ' ';
        s += w;
    }
    return s;
}

std::vector<CDecl> c_host_decls(const std::string& raw, const std::string& file,
                                const std::vector<std::string>& given_marks) {
    const std::string text = strip_comments(raw);
    std::vector<CDecl> out;
    std::vector<std::string> marks = given_marks;
    if (marks.empty()) marks = {"NIVRA_API", "__attribute__((visibility(\"default\")))"};
    // Results are grouped by mark, and by position within a mark. Repeated declarations are kept.
    for (const std::string& mark : marks) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            // Whole words only: the mark GLAPI must not match the start of GLAPIENTRY. At the end
            // of the text the index equals size(), where std::string gives a null character.
            if ((at > 0 && ident_char(text[at - 1])) || ident_char(text[at + mark.size()])) continue;
            // On the first line rfind returns npos, and adding 1 wraps it to 0, the start of the
            // text.
            const size_t line_begin = text.rfind('\n', at) + 1;
            if (text.compare(line_begin, 7, "#define") == 0) continue;
            const size_t begin = at + mark.size();
            // Stopping at either character accepts both a declaration and a definition with a
            // body.
            const size_t end = text.find_first_of(";{", begin);
            // No later occurrence of this mark can have an end either, so the search moves to the
            // next mark.
            if (end == std::string::npos) break;
            CDecl d;
            // A marked variable has no parentheses and is passed over here.
            if (!parse_prototype(text.substr(begin, end - begin), &d)) continue;
            d.where = file + ":" + std::to_string(line_at(text, at));
            out.push_back(d);
        }
    }
    return out;
}

std::vector<CDecl> c_ffi_decls(const std::string& raw, const std::vector<int>& lines, const std::string& file,
                               const std::function<bool(const std::string&)>& wanted) {
    const std::string text = strip_comments(raw);
    std::vector<CDecl> out;
    for (size_t at = 0; at < text.size(); ++at) {
        // Starts only at the first character of an identifier. One after '.' or ':' is a member
        // access such as C.nivra_get_time() and is skipped.
        if (!ident_char(text[at]) || (at > 0 && (ident_char(text[at - 1]) || text[at - 1] == '.' || text[at - 1] == ':')))
            continue;
        size_t name_end = at;
        while (name_end < text.size() && ident_char(text[name_end])) ++name_end;
        const std::string name = text.substr(at, name_end - at);
        const bool is_wanted = wanted ? wanted(name) : name.rfind("nivra_", 0) == 0;
        if (!is_wanted || type_words().count(name) || std::isdigit(static_cast<unsigned char>(name[0]))) {
            at = name_end - 1;
            continue;
        }
        size_t open = name_end;
        while (open < text.size() && text[open] == ' ') ++open;
        if (open >= text.size() || text[open] != '(') continue;
        // The return type: the type words and '*' right before the name.
        size_t begin = at;
        // Moves `begin` left one '*' or type word at a time. For "[[ const char* nivra_x(" it
        // passes '*', char and const, then stops at the bracket.
        for (;;) {
            size_t j = begin;
            while (j > 0 && std::isspace(static_cast<unsigned char>(text[j - 1]))) --j;
            if (j > 0 && text[j - 1] == '*') {
                begin = j - 1;
                continue;
            }
            size_t k = j;
            while (k > 0 && ident_char(text[k - 1])) --k;
            if (k == j || !type_words().count(text.substr(k, j - k))) break;
            begin = k;
        }
        if (begin == at) continue;  // a call or a name in a string, not a prototype
        const size_t close = text.find(')', open);
        if (close == std::string::npos) continue;
        size_t semi = close + 1;
        while (semi < text.size() && std::isspace(static_cast<unsigned char>(text[semi]))) ++semi;
        // A function body or an expression after the ')' rules the candidate out.
        if (semi >= text.size() || (text[semi] != ';' && text[semi] != '"' && text[semi] != '\'')) continue;
        CDecl d;
        if (!parse_prototype(text.substr(begin, close + 1 - begin), &d)) continue;
        // `lines` is indexed by position in the text as passed in, which works because stripping
        // comments did not change its length. The line reported is that of the name, not of the
        // return type.
        const int line = lines.empty() ? line_at(text, at) : lines[at];
        d.where = file + ":" + std::to_string(line);
        out.push_back(d);
    }
    return out;
}

void c_unwrap_function_pointers(std::string* text) {
    std::string& s = *text;
    auto skip_space = [&](size_t i) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        return i;
    };
    // "void (*f)(int)" becomes "void   f (int)". The search resumes just past the rewritten
    // parenthesis, so later pointers, including ones in the parameter list, are handled too.
    for (size_t open = s.find('('); open != std::string::npos; open = s.find('(', open + 1)) {
        size_t i = skip_space(open + 1);
        size_t conv = std::string::npos;
        for (const char* word : {"GLAPIENTRY", "APIENTRY", "__stdcall"}) {
            const size_t n = strlen(word);
            if (s.compare(i, n, word) == 0 && !ident_char(s[i + n])) {
                conv = i;
                i = skip_space(i + n);
                break;
            }
        }
        if (i >= s.size() || s[i] != '*') continue;
        const size_t star = i;
        i = skip_space(i + 1);
        const size_t name = i;
        while (i < s.size() && ident_char(s[i])) ++i;
        if (i == name) continue;
        const size_t close = skip_space(i);
        if (close >= s.size() || s[close] != ')') continue;
        // Without a parameter list after the ')', as in a plain `(*p)`, the text stays untouched.
        if (skip_space(close + 1) >= s.size() || s[skip_space(close + 1)] != '(') continue;
        s[open] = ' ';
        s[star] = ' ';
        s[close] = ' ';
        if (conv != std::string::npos) {
            // Clears the calling-convention word up to the star but keeps a newline between them,
            // so line counts hold.
            for (size_t k = conv; k < star; ++k) s[k] = s[k] == '\n' ? '\n' : ' ';
        }
    }
}

std::string c_string_literals(const std::string& text, std::vector<int>* lines) {
    std::string out;
    lines->clear();
    int line = 1;
    // The only place that appends, which keeps `out` and `lines` the same length.
    auto put = [&](char c) {
        out += c;
        lines->push_back(line);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            // Steps back so that the loop's own increment lands on the newline and the line is
            // counted.
            --i;
        } else if (c == '\'' && i > 0 && !ident_char(text[i - 1])) {
            // A character literal ('"' would open a string otherwise).
            i += text[i + 1] == '\\' ? 3 : 2;
        } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !ident_char(text[i - 1]))) {
            const size_t paren = text.find('(', i + 2);
            // The delimiter between the quote and '(' is part of the terminator: R"x(...)x" ends
            // at )x", so a plain )" inside does not end it.
            const std::string close = ")" + text.substr(i + 2, paren - i - 2) + "\"";
            const size_t end = text.find(close, paren);
            for (size_t k = paren + 1; k < end; ++k) {
                if (text[k] == '\n') ++line;
                put(text[k]);
            }
            put('\n');
            i = end + close.size() - 1;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char e = text[++i];
                    // A decoded \n does not advance `line`, because the source is still on the
                    // same line. Escapes other than \n and \t become the character after the
                    // backslash.
                    put(e == 'n' ? '\n' : e == 't' ? '\t' : e);
                } else {
                    put(text[i]);
                }
            }
            // Follows each literal, the last included. It keeps words of neighbouring literals
            // apart, while a prototype split across two literals still reads as one, since a
            // newline is just whitespace.
            put('\n');
        }
    }
    return out;
}

std::vector<std::string> c_struct_fields(const std::string& raw, const std::string& name) {
    const std::string text = strip_comments(raw);
    std::vector<std::string> fields;
    // The match is exact, with one space on either side of the name.
    const size_t at = text.find("struct " + name + " {");
    if (at == std::string::npos) return fields;
    // The body ends at the first '}', so the struct must have no nested braces.
    const size_t open = text.find('{', at), close = text.find('}', open);
    const std::string body = text.substr(open + 1, close - open - 1);
    size_t from = 0;
    for (size_t semi = body.find(';'); semi != std::string::npos; semi = body.find(';', from)) {
        const std::string field = body.substr(from, semi - from);
        std::vector<std::string> t = tokens(field);
        // Passing false keeps the field's name, so a renamed or reordered field shows up as well
        // as a changed type: "int32_t a" gives "int a". A stray ';' adds no entry.
        if (!t.empty()) fields.push_back(c_canonical_type(field, false));
        from = semi + 1;
    }
    return fields;
}

std::vector<std::string> c_compare(const std::map<std::string, CDecl>& host, const std::vector<CDecl>& decls,
                                   const std::string& owner) {
    std::vector<std::string> diffs;
    // Runs over the declarations, so a host function nobody declares is not reported, and one
    // declared wrongly in two places gives two entries. Each entry starts with the function's name
    // and a colon, which the tests cut out.
    for (const CDecl& d : decls) {
        const auto h = host.find(d.name);
        if (h == host.end()) {
            diffs.push_back(d.name + ": " + d.where + " declares `" + d.text() + "`, which " + owner + " does not export");
        } else if (h->second.ret != d.ret || h->second.params != d.params) {
            diffs.push_back(d.name + ": " + d.where + " declares `" + d.text() + "`, " + owner + " (" + h->second.where +
                            ") `" + h->second.text() + "`");
        }
    }
    return diffs;
}
