// Loading .gltf/.glb files and reading their accessors safely.
#include "imp_gltf.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "imp.h"
#include "imp_input.h"

// The prefix and the line end are written here, so a message carries neither. Printing is all this
// does: the caller still has to return false itself.
void imp_error(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::fputs("nivra-import: ", stderr);
    std::vfprintf(stderr, fmt, ap);
    std::fputc('\n', stderr);
    va_end(ap);
}

void imp_note(const char* fmt, ...) {
    std::va_list ap;
    va_start(ap, fmt);
    std::fputs("nivra-import: note: ", stdout);
    std::vfprintf(stdout, fmt, ap);
    std::fputc('\n', stdout);
    va_end(ap);
}

// A name is quoted and the kind dropped; an unnamed item is told by kind and index, so ("",
// "mesh", 3) gives mesh #3.
std::string imp_name(const std::string& name, const char* kind, int index) {
    if (!name.empty()) return "'" + name + "'";
    return std::string(kind) + " #" + std::to_string(index);
}

// Unlike imp_name this keeps the kind in front of a real name, as in mesh 'Crate'. The unnamed
// form already starts with the kind, so it is passed on unchanged.
std::string imp_label(const std::string& name, const char* kind, int index) {
    if (!name.empty()) return std::string(kind) + " '" + name + "'";
    return imp_name(name, kind, index);
}

// Topics match by exact text and keep the order in which they first came up. A name already listed
// under its topic is dropped, so something visited twice is reported once.
void imp_note_about(ImpContext* ctx, const std::string& topic, const std::string& what) {
    for (auto& n : ctx->notes)
        if (n.first == topic) {
            if (std::find(n.second.begin(), n.second.end(), what) == n.second.end()) n.second.push_back(what);
            return;
        }
    ctx->notes.push_back({topic, {what}});
}

void imp_print_notes(ImpContext* ctx) {
    for (const auto& n : ctx->notes) imp_note("%s: %s", imp_fold_names(n.second).c_str(), n.first.c_str());
    // Clearing means a later call prints only what was recorded since this one.
    ctx->notes.clear();
}

std::string imp_fold_names(const std::vector<std::string>& names, size_t shown) {
    std::string s;
    size_t n = std::min(names.size(), shown);
    for (size_t i = 0; i < n; ++i) {
        // The word "and" joins the last name only when no name is cut off; otherwise the tail
        // below supplies it. With shown = 5, three names give "a, b and c" and nine give "a, b, c,
        // d, e and 4 more".
        if (i > 0) s += i + 1 == n && n == names.size() ? " and " : ", ";
        s += names[i];
    }
    if (names.size() > n) s += " and " + std::to_string(names.size() - n) + " more";
    return s;
}

namespace {

// Images stay encoded until a material needs them: a texture used twice (or
// not at all) is decoded at most once, and tinygltf never sees the pixels.
bool keep_encoded(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                  const unsigned char* bytes, int size, void*) {
    // These are the encoded file bytes, not pixels, which as_is marks. imp_image_bytes hands them
    // out later.
    image->image.assign(bytes, bytes + size);
    image->as_is = true;
    return true;
}

// Keeps a loader message of several lines within the one line an error may take. Text that is
// empty or starts with a line break becomes "unknown error".
std::string first_line(const std::string& s) {
    std::string r = s.substr(0, s.find('\n'));
    return r.empty() ? std::string("unknown error") : r;
}

}  // namespace

// Each path is parsed once per context, and a repeated call returns the same model. The context is
// changed only after the parse succeeds, so a failed load leaves no entry behind. The returned
// pointer belongs to ctx->models and stays valid as that vector grows, because the vector holds
// unique_ptrs.
bool imp_load_gltf(ImpContext* ctx, const std::string& path, const tinygltf::Model** out) {
    auto it = ctx->model_index.find(path);
    if (it != ctx->model_index.end()) {
        *out = ctx->models[size_t(it->second)].get();
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!imp_read_input(path, "glTF file", &bytes)) return false;
    const uint8_t* json = nullptr;
    size_t json_size = 0;
    // The checks that follow work on the raw bytes and must stay ahead of the loader calls, so
    // that a refused file never reaches tinygltf.
    imp_gltf_json_span(bytes.data(), bytes.size(), &json, &json_size);
    if (!imp_json_depth_ok(path, json, json_size)) return false;
    if (!imp_gltf_values_ok(path, json, json_size)) return false;
    if (!imp_check_extensions(bytes.data(), bytes.size(), path)) return false;
    // The folder that relative buffer and image paths start from, with its slash: "a/b.gltf" gives
    // "a/". Without a slash find_last_of returns npos, which wraps to 0 when 1 is added, and the
    // base is empty.
    std::string base = path.substr(0, path.find_last_of('/') + 1);
    auto model = std::make_unique<tinygltf::Model>();
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(keep_encoded, nullptr);
    loader.SetFsCallbacks(imp_gltf_fs());
    std::string err, warn;
    bool ok;
    // The size test comes first so that memcmp does not read past the end of a file shorter than
    // four bytes.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) {
        ok = loader.LoadBinaryFromMemory(model.get(), &err, &warn, bytes.data(), (unsigned)bytes.size(), base);
    } else {
        ok = loader.LoadASCIIFromString(model.get(), &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                        (unsigned)bytes.size(), base);
    }
    if (!ok) {
        imp_error("'%s' is not a readable glTF file: %s", path.c_str(), first_line(err.empty() ? warn : err).c_str());
        return false;
    }
    // Keyed by the model's address, which stays the same when the unique_ptr is moved into the
    // vector below.
    ctx->pointer_channels[model.get()] = imp_pointer_channels(bytes.data(), bytes.size());
    // The size before the push is the index the model is about to get, so this line has to precede
    // push_back.
    ctx->model_index[path] = int(ctx->models.size());
    ctx->models.push_back(std::move(model));
    *out = ctx->models.back().get();
    return true;
}

namespace {

// Running total of bytes claimed by imports. It lives outside ImpContext, so a new context does
// not clear it; imp_budget_reset does.
struct ImpBudget {
    uint64_t taken = 0;
};
ImpBudget g_budget;

}  // namespace

void imp_budget_reset(void) { g_budget = ImpBudget(); }

bool imp_budget_take(uint64_t bytes, const std::string& what) {
    // Compared by subtraction because taken + bytes could wrap for a huge request. The difference
    // cannot go below zero, since taken never passes the limit. A refused request leaves the total
    // as it was.
    if (bytes > IMP_MAX_IMPORT_BYTES - g_budget.taken) {
        imp_error("%s: %.1f GiB would pass the %.0f GiB one import may hold for its data in all", what.c_str(),
                  double(bytes) / double(1u << 30), double(IMP_MAX_IMPORT_BYTES) / double(1u << 30));
        return false;
    }
    g_budget.taken += bytes;
    return true;
}

// Capped at what is taken, so giving back too much ends at 0 instead of wrapping to a huge total
// that would refuse every later request.
void imp_budget_give(uint64_t bytes) { g_budget.taken -= std::min(bytes, g_budget.taken); }

// Returns -1 for an index that does not exist, which keeps it apart from an empty accessor's 0.
// The count is what the file declares and is not compared with the buffer here.
int64_t imp_accessor_count(const tinygltf::Model& m, int index) {
    if (index < 0 || size_t(index) >= m.accessors.size()) return -1;
    return int64_t(m.accessors[size_t(index)].count);
}

namespace {

// One component at p of type `type`, as a float.
float component(const uint8_t* p, int type, bool normalized) {
    // Multi-byte values go through memcpy because p may have any alignment within the buffer.
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            int8_t v = int8_t(*p);
            // The signed range has one more negative step than positive: -128 / 127 is about
            // -1.008, so it is clamped to -1. The 16-bit case does the same for -32768.
            return normalized ? std::max(float(v) / 127.0f, -1.0f) : float(v);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? float(*p) / 255.0f : float(*p);
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(float(v) / 32767.0f, -1.0f) : float(v);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? float(v) / 65535.0f : float(v);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            // Divided in double, since a float has too few mantissa bits to hold 4294967295
            // exactly.
            return normalized ? float(double(v) / 4294967295.0) : float(v);
        }
    }
    return 0.0f;
}

int component_size(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return 4;
    }
    // 0 marks a component type that is not read, signed 32-bit integers among them; both accessor
    // readers refuse it.
    return 0;
}

int type_components(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR: return 1;
        case TINYGLTF_TYPE_VEC2: return 2;
        case TINYGLTF_TYPE_VEC3: return 3;
        case TINYGLTF_TYPE_VEC4: return 4;
        case TINYGLTF_TYPE_MAT4: return 16;
    }
    // MAT2 and MAT3 end up here as 0, so a MAT2 is not mistaken for a VEC4 although both have four
    // components.
    return 0;
}

// The bytes of `count` elements of `elem` bytes from buffer view `view` at
// `offset`, with `stride` (0: tightly packed); null when they do not fit.
const uint8_t* view_span(const tinygltf::Model& m, int view, size_t offset, size_t count, size_t elem,
                         size_t* stride_io) {
    if (view < 0 || size_t(view) >= m.bufferViews.size()) return nullptr;
    const tinygltf::BufferView& bv = m.bufferViews[size_t(view)];
    if (bv.buffer < 0 || size_t(bv.buffer) >= m.buffers.size()) return nullptr;
    const std::vector<unsigned char>& data = m.buffers[size_t(bv.buffer)].data;
    // A stride from the caller wins, then the buffer view's own, then tight packing. The one
    // chosen is written back only when a non-empty span fits.
    size_t stride = *stride_io ? *stride_io : (bv.byteStride ? bv.byteStride : elem);
    // Elements that overlap are refused. With a single element the stride is never stepped, so its
    // size does not matter.
    if (stride < elem && count > 1) return nullptr;
    // The view itself must lie inside the buffer. Testing the offset first keeps the subtraction
    // from wrapping.
    if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset) return nullptr;
    // With no elements the offset goes unchecked and the stride is not written back, so nothing
    // may be read through this pointer.
    if (count == 0) return data.data();
    if (offset > bv.byteLength) return nullptr;
    // The last element needs only its own bytes, not a full stride: 3 elements of 12 bytes at
    // stride 16 take 2 * 16 + 12 = 44. The product may wrap for an absurd count, but the count
    // test on the next line rejects that case before need is looked at.
    size_t need = (count - 1) * stride + elem;
    if (count > (size_t(1) << 40) / (stride ? stride : 1) || need > bv.byteLength - offset) return nullptr;
    *stride_io = stride;
    return data.data() + bv.byteOffset + offset;
}

}  // namespace

// Reads in two passes: the base values, or zeros, fill the array, then sparse entries overwrite
// single elements. The result is tightly packed, comps floats per element, whatever the file's
// layout. A bad sparse index or a non-finite value is found only after out has been filled, so out
// must not be used when this returns false.
bool imp_read_floats(const tinygltf::Model& m, int index, int comps, std::vector<float>* out,
                     const std::string& what) {
    if (index < 0 || size_t(index) >= m.accessors.size()) {
        imp_error("%s: accessor %d does not exist", what.c_str(), index);
        return false;
    }
    const tinygltf::Accessor& a = m.accessors[size_t(index)];
    int have = type_components(a.type), csize = component_size(a.componentType);
    if (have != comps || csize == 0) {
        imp_error("%s: accessor %d has %d component(s) per element, expected %d", what.c_str(), index, have,
                  comps);
        return false;
    }
    size_t n = a.count, elem = size_t(comps) * size_t(csize);
    // With at most 16 components of 4 bytes, this cap keeps the size products below at 2^37 bytes
    // or less.
    if (n > (size_t(1) << 31)) {
        imp_error("%s: accessor %d is too large", what.c_str(), index);
        return false;
    }
    // Every extent is checked before anything is allocated: the count is
    // the file's word, the buffer is what it holds.
    const uint8_t* p = nullptr;
    size_t stride = 0;
    // An accessor without a buffer view is valid glTF and stands for zeros: p stays null and the
    // zero fill below is the result.
    if (a.bufferView >= 0 && n > 0) {
        p = view_span(m, a.bufferView, a.byteOffset, n, elem, &stride);
        if (!p) {
            imp_error("%s: accessor %d runs past its buffer", what.c_str(), index);
            return false;
        }
    }
    const bool sparse = a.sparse.isSparse;
    if (sparse && (a.sparse.count <= 0 || size_t(a.sparse.count) > n)) {
        imp_error("%s: sparse accessor %d has a count of %d for %zu element(s)", what.c_str(), index, a.sparse.count, n);
        return false;
    }
    const uint8_t *ip = nullptr, *vp = nullptr;
    // k is at least 1 for a sparse accessor, so view_span does set both strides. An index size of
    // 0 is refused by the type test below before it is used.
    size_t k = sparse ? size_t(a.sparse.count) : 0, is = size_t(component_size(a.sparse.indices.componentType));
    if (sparse) {
        size_t istride = 0, vstride = 0;
        const int itype = a.sparse.indices.componentType;
        if (itype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && itype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            itype != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
            imp_error("%s: sparse accessor %d has indices that are not unsigned integers", what.c_str(), index);
            return false;
        }
        ip = view_span(m, a.sparse.indices.bufferView, a.sparse.indices.byteOffset, k, is, &istride);
        vp = view_span(m, a.sparse.values.bufferView, a.sparse.values.byteOffset, k, elem, &vstride);
        // The sparse loop steps by is and elem directly, so a view that brings a different stride
        // is refused as well.
        if (!ip || !vp || istride != is || vstride != elem) {
            imp_error("%s: sparse accessor %d runs past its buffer", what.c_str(), index);
            return false;
        }
    }
    // Charged for the floats produced, not the bytes in the file: 1000 VEC3 elements of unsigned
    // bytes are 3000 bytes there but count as 12000 here.
    if (!imp_budget_take(uint64_t(n) * uint64_t(comps) * sizeof(float), what + ": accessor " + std::to_string(index)))
        return false;
    out->assign(n * size_t(comps), 0.0f);
    if (p) {
        float* o = out->data();
        // Tight floats already have the output's layout and are copied in one go. Anything else is
        // converted value by value, with p moving by the stride and o by one float.
        if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && stride == elem) {
            std::memcpy(o, p, n * elem);
        } else {
            for (size_t i = 0; i < n; ++i, p += stride)
                for (int c = 0; c < comps; ++c) *o++ = component(p + size_t(c * csize), a.componentType, a.normalized);
        }
    }
    if (sparse) {
        // An entry replaces all components of its element: index 5 of a VEC3 accessor writes
        // floats 15 to 17. If an index occurs twice, the later entry wins.
        for (size_t i = 0; i < k; ++i) {
            uint32_t at = 0;
            if (is == 1) {
                at = ip[i];
            } else if (is == 2) {
                uint16_t v;
                std::memcpy(&v, ip + i * 2, 2);
                at = v;
            } else {
                std::memcpy(&at, ip + i * 4, 4);
            }
            if (at >= n) {
                imp_error("%s: sparse accessor %d names element %u of %zu", what.c_str(), index, at, n);
                return false;
            }
            for (int c = 0; c < comps; ++c)
                (*out)[at * size_t(comps) + size_t(c)] =
                    component(vp + i * elem + size_t(c * csize), a.componentType, a.normalized);
        }
    }
    // NaN or infinity renders black and poisons every sum it enters.
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
        for (size_t i = 0; i < out->size(); ++i)
            if (!std::isfinite((*out)[i])) {
                // i counts floats, so it is divided back to an element number: float 7 of a VEC3
                // accessor belongs to element 2.
                imp_error("%s: accessor %d holds a value that is not finite (element %zu)", what.c_str(), index,
                          i / size_t(comps));
                return false;
            }
    return true;
}

// Widens 8, 16 or 32-bit indices to 32 bits. The vertex count is not known here, so the values are
// returned without a range check.
bool imp_read_indices(const tinygltf::Model& m, int index, std::vector<uint32_t>* out, const std::string& what) {
    if (index < 0 || size_t(index) >= m.accessors.size()) {
        imp_error("%s: index accessor %d does not exist", what.c_str(), index);
        return false;
    }
    const tinygltf::Accessor& a = m.accessors[size_t(index)];
    int csize = component_size(a.componentType);
    // What passes is a non-sparse scalar of unsigned bytes, shorts or ints; the copy loops below
    // rely on that.
    if (a.type != TINYGLTF_TYPE_SCALAR || a.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
        a.componentType == TINYGLTF_COMPONENT_TYPE_BYTE || a.componentType == TINYGLTF_COMPONENT_TYPE_SHORT ||
        csize == 0 || a.sparse.isSparse) {
        imp_error("%s: accessor %d is not an index accessor", what.c_str(), index);
        return false;
    }
    size_t n = a.count, stride = 0;
    // An empty accessor succeeds before its view is looked at, because the code below treats a
    // null pointer as an error.
    if (n == 0) {
        out->clear();
        return true;
    }
    // Unlike in imp_read_floats, a missing buffer view is an error here and does not read as
    // zeros.
    const uint8_t* p = a.bufferView >= 0 ? view_span(m, a.bufferView, a.byteOffset, n, size_t(csize), &stride) : nullptr;
    if (!p || n > (size_t(1) << 31)) {
        imp_error("%s: index accessor %d runs past its buffer", what.c_str(), index);
        return false;
    }
    if (!imp_budget_take(uint64_t(n) * sizeof(uint32_t), what + ": index accessor " + std::to_string(index)))
        return false;
    out->resize(n);
    uint32_t* o = out->data();
    if (csize == 4 && stride == 4) {
        std::memcpy(o, p, n * 4);
    } else if (csize == 2) {
        for (size_t i = 0; i < n; ++i, p += stride) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            o[i] = v;
        }
    } else {
        // Takes single bytes and also 32-bit indices whose stride is not 4.
        for (size_t i = 0; i < n; ++i, p += stride) {
            if (csize == 1) {
                o[i] = *p;
            } else {
                std::memcpy(&o[i], p, 4);
            }
        }
    }
    return true;
}

// Fails without printing, so the caller has to report it. The bytes come out still encoded.
bool imp_image_bytes(const tinygltf::Model& m, int index, std::vector<uint8_t>* out) {
    if (index < 0 || size_t(index) >= m.images.size()) return false;
    const tinygltf::Image& img = m.images[size_t(index)];
    if (!img.image.empty()) {
        out->assign(img.image.begin(), img.image.end());
        return true;
    }
    if (img.bufferView >= 0) {
        size_t stride = 0;
        if (size_t(img.bufferView) >= m.bufferViews.size()) return false;
        size_t len = m.bufferViews[size_t(img.bufferView)].byteLength;
        // The whole view is asked for as one element of len bytes. That way a byteStride smaller
        // than len is not refused, and an empty view asks for no elements.
        const uint8_t* p = view_span(m, img.bufferView, 0, len ? 1 : 0, len, &stride);
        if (!p) return false;
        out->assign(p, p + len);
        return true;
    }
    return false;
}
