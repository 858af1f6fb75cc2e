// Materials: metallic-roughness factors and maps, normal maps, alpha
// cut-out, samplers; images re-encoded as AVIF on worker threads.
#include <stb/stb_image.h>

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "imp.h"
#include "imp_gltf.h"

namespace {

// The player has one filter and one wrap value per texture.
void sampler_modes(const tinygltf::Model& m, int sampler, uint32_t* filter, uint32_t* wrap, const std::string& what) {
    *filter = 0;
    *wrap = 0;
    // A texture without a valid sampler keeps the zeros set above, which are also what repeat
    // wrapping and any filter other than nearest give.
    if (sampler < 0 || size_t(sampler) >= m.samplers.size()) return;
    const tinygltf::Sampler& s = m.samplers[size_t(sampler)];
    if (s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) *filter = 1;
    if (s.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) *wrap = 1;
    if (s.wrapS != s.wrapT) imp_note("%s: one wrap mode for both axes, taken from S", what.c_str());
    if (s.wrapS == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT) imp_note("%s: mirrored repeat becomes repeat", what.c_str());
}

// "maps/wood.png" gives "wood". Without a slash, npos + 1 wraps to 0 and the whole string is kept;
// without a dot, substr takes everything to the end.
std::string stem(const std::string& s) {
    std::string b = s.substr(s.find_last_of('/') + 1);
    return b.substr(0, b.find_last_of('.'));
}

const char* role_suffix(ImpTextureRole r) {
    switch (r) {
        case IMP_TEX_BASE: return "basecolor";
        case IMP_TEX_NORMAL: return "normal";
        case IMP_TEX_METALLIC: return "metallic";
        case IMP_TEX_ROUGHNESS: return "roughness";
    }
    return "";
}

// Pool slot of texture `tex` in `role`, made once per distinct conversion;
// -1 without a texture, -2 on error (message printed).
int texture_slot(ImpContext* ctx, const tinygltf::Model& m, int tex, ImpTextureRole role, float cutoff, float alpha,
                 float factor, const std::string& what) {
    // No texture is an ordinary case and not an error, so callers must tell -1 from -2.
    if (tex < 0) return -1;
    if (size_t(tex) >= m.textures.size()) {
        imp_error("%s: texture %d does not exist", what.c_str(), tex);
        return -2;
    }
    const tinygltf::Texture& t = m.textures[size_t(tex)];
    if (t.source < 0 || size_t(t.source) >= m.images.size()) {
        imp_error("%s: texture %d names image %d, which does not exist", what.c_str(), tex, t.source);
        return -2;
    }
    uint32_t filter, wrap;
    sampler_modes(m, t.sampler, &filter, &wrap, what);
    // The key holds everything that changes the stored result. The model's address keeps equal
    // image numbers of two models apart, and one image used with cut-offs 0.3 and 0.5 takes two
    // slots, because the cut-off is baked into the pixels. The texture number is left out, so two
    // textures with the same image and settings share a slot.
    char key[256];
    std::snprintf(key, sizeof(key), "%p/%d/%d/%g/%g/%g/%u/%u", static_cast<const void*>(&m), t.source, int(role),
                  double(cutoff), double(alpha), double(factor), filter, wrap);
    auto it = ctx->texture_index.find(key);
    if (it != ctx->texture_index.end()) return it->second;
    if (ctx->demo.textures.size() >= IMP_MAX_TEXTURES) {
        imp_error("%s: more than %d textures; the demo file holds at most %d per scene", what.c_str(),
                  IMP_MAX_TEXTURES, IMP_MAX_TEXTURES);
        return -2;
    }
    ImpTextureJob job;
    // The slot that the push_back below will fill. Nothing is added to the pool before the image
    // bytes are in hand, so a failed read leaves the textures, the jobs and the index unchanged.
    job.pool = int(ctx->demo.textures.size());
    if (!imp_image_bytes(m, t.source, &job.source)) {
        const std::string& uri = m.images[size_t(t.source)].uri;
        // Only an external file has a path worth printing; a data URI would put the encoded image
        // itself into the message.
        if (!uri.empty() && uri.compare(0, 5, "data:") != 0) {
            imp_error("%s: cannot read image file '%s' (image %d)", what.c_str(), uri.c_str(), t.source);
        } else {
            imp_error("%s: image %d has no data", what.c_str(), t.source);
        }
        return -2;
    }
    job.role = role;
    job.cutoff = cutoff;
    job.alpha = alpha;
    job.factor = factor;
    const tinygltf::Image& img = m.images[size_t(t.source)];
    std::string base = !img.name.empty() ? img.name : !img.uri.empty() ? stem(img.uri) : "image" + std::to_string(t.source);
    job.what = what + " " + imp_label(img.name.empty() ? img.uri : img.name, "image", t.source);
    DwTexture dt;
    dt.name = base + "_" + role_suffix(role) + ".avif";
    dt.filter = filter;
    dt.wrap = wrap;
    dt.non_color = role == IMP_TEX_BASE ? 0 : 1;
    // The entry has its name and modes but no image yet: imp_make_textures fills that in through
    // job.pool. Textures must therefore keep their positions until the jobs have run.
    ctx->demo.textures.push_back(dt);
    ctx->texture_jobs.push_back(std::move(job));
    ctx->texture_index[key] = int(ctx->demo.textures.size() - 1);
    return int(ctx->demo.textures.size() - 1);
}

// Converts decoded RGBA8 pixels for their role, in place.
void convert_pixels(const ImpTextureJob& job, uint8_t* px, size_t count) {
    for (size_t i = 0; i < count; ++i, px += 4) {
        switch (job.role) {
            case IMP_TEX_BASE:
                // A negative cut-off marks an opaque material, whose map alpha is overwritten so
                // that the player discards nothing.
                if (job.cutoff < 0.0f) {
                    px[3] = 255;
                } else {
                    // The material's alpha factor is applied here, before the test. With alpha 0.8
                    // and cut-off 0.5, a stored 200 gives 0.63 and becomes 255, while 128 gives
                    // 0.40 and becomes 0.
                    px[3] = float(px[3]) / 255.0f * job.alpha >= job.cutoff ? 255 : 0;
                }
                break;
            case IMP_TEX_NORMAL: {
                // At scale 1 the bytes stay as they are, without a round trip through floats and a
                // renormalisation.
                if (job.factor == 1.0f) break;
                float n[3];
                for (int c = 0; c < 3; ++c) n[c] = float(px[c]) / 255.0f * 2.0f - 1.0f;
                // The scale acts on x and y only, and the vector is then brought back to unit
                // length. At scale 0.5, (218, 128, 218) becomes (185, 128, 242): the normal leans
                // less towards x.
                n[0] *= job.factor;
                n[1] *= job.factor;
                float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (int c = 0; c < 3; ++c)
                    px[c] = uint8_t(std::lround(std::clamp((l > 0 ? n[c] / l : 0.0f) * 0.5f + 0.5f, 0.0f, 1.0f) * 255.0f));
                break;
            }
            case IMP_TEX_METALLIC:
            case IMP_TEX_ROUGHNESS: {
                // glTF packs roughness in green and metallic in blue. The value goes to all three
                // colour channels, so the player finds it in red: blue 200 with factor 0.5 gives
                // 100 in each.
                int ch = job.role == IMP_TEX_METALLIC ? 2 : 1;
                uint8_t v = uint8_t(std::lround(std::clamp(float(px[ch]) * job.factor, 0.0f, 255.0f)));
                px[0] = px[1] = px[2] = v;
                px[3] = 255;
                break;
            }
        }
    }
}

// Runs on several threads at once, so it touches only its own job and its own texture entry.
bool make_texture(const ImpTextureJob& job, DwTexture* out) {
    int w = 0, h = 0, comp = 0;
    // The final 4 asks for RGBA whatever the file holds, which convert_pixels relies on when it
    // steps four bytes per pixel. `comp` gets the file's own channel count and is not used.
    stbi_uc* px = stbi_load_from_memory(job.source.data(), int(job.source.size()), &w, &h, &comp, 4);
    if (!px) {
        imp_error("%s: cannot decode: %s", job.what.c_str(), stbi_failure_reason());
        return false;
    }
    convert_pixels(job, px, size_t(w) * size_t(h));
    bool ok = dw_avif_encode_rgba8(px, w, h, &out->image);
    stbi_image_free(px);
    if (!ok) imp_error("%s: AVIF encoding failed", job.what.c_str());
    return ok;
}

// KHR_materials_pbrSpecularGlossiness, converted to metallic-roughness the
// way Khronos's converters do: with perceived brightness
// P(c) = sqrt(0.299 r^2 + 0.587 g^2 + 0.114 b^2) and the dielectric F0 of
// 0.04, metallic solves 0.04 m^2 + b m + (0.04 - P(specular)) = 0 where
// b = P(diffuse) (1 - max(specular)) / 0.96 + P(specular) - 0.08 (0 when
// P(specular) < 0.04); base colour = mix(diffuse (1 - max(specular)) / 0.96 /
// (1 - metallic), (specular - 0.04 (1 - metallic)) / metallic, metallic^2);
// roughness = 1 - glossiness. The diffuse map becomes the base map; the
// specular-glossiness map has no counterpart and is left out.
struct SpecGloss {
    // The values are the extension's defaults, so a member missing from the file needs no special
    // case. A texture index of -1 means no map.
    bool present = false;
    double diffuse[4] = {1, 1, 1, 1}, specular[3] = {1, 1, 1}, gloss = 1.0;
    int diffuse_tex = -1, diffuse_set = 0, sg_tex = -1;
};

SpecGloss read_spec_gloss(const tinygltf::Material& mat) {
    SpecGloss sg;
    auto it = mat.extensions.find("KHR_materials_pbrSpecularGlossiness");
    if (it == mat.extensions.end() || !it->second.IsObject()) return sg;
    // Set even for an empty object: the extension's defaults then replace the material's
    // metallic-roughness values.
    sg.present = true;
    const tinygltf::Value& e = it->second;
    auto numbers = [&](const char* key, double* out, int n) {
        if (!e.Has(key) || !e.Get(key).IsArray()) return;
        const tinygltf::Value& a = e.Get(key);
        // A short array or an entry that is not a number leaves the default in that place.
        for (int i = 0; i < n && i < int(a.ArrayLen()); ++i)
            if (a.Get(i).IsNumber()) out[i] = a.Get(i).GetNumberAsDouble();
    };
    numbers("diffuseFactor", sg.diffuse, 4);
    numbers("specularFactor", sg.specular, 3);
    if (e.Has("glossinessFactor") && e.Get("glossinessFactor").IsNumber())
        sg.gloss = e.Get("glossinessFactor").GetNumberAsDouble();
    auto texture = [&](const char* key, int* index, int* set) {
        if (!e.Has(key) || !e.Get(key).IsObject()) return;
        const tinygltf::Value& t = e.Get(key);
        if (t.Has("index") && t.Get("index").IsNumber()) *index = t.Get("index").GetNumberAsInt();
        if (set && t.Has("texCoord") && t.Get("texCoord").IsNumber()) *set = t.Get("texCoord").GetNumberAsInt();
    };
    texture("diffuseTexture", &sg.diffuse_tex, &sg.diffuse_set);
    texture("specularGlossinessTexture", &sg.sg_tex, nullptr);
    return sg;
}

// A mirror-like metal, diffuse 0 and specular 1, gives b = 0.92 and c = -0.96, so the root is 1,
// metallic is (1 - 0.92) / 0.08 = 1 and the base colour is 1. A dielectric with diffuse 0.5 and
// specular 0.04 gives c = 0, metallic 0 and base colour 0.5.
void spec_gloss_to_metal_rough(const SpecGloss& sg, float rgba[4], float* metallic, float* roughness) {
    const double a = 0.04, eps = 1e-6;
    auto perceived = [](const double* c) {
        return std::sqrt(0.299 * c[0] * c[0] + 0.587 * c[1] * c[1] + 0.114 * c[2] * c[2]);
    };
    double pd = perceived(sg.diffuse), ps = perceived(sg.specular);
    double oms = 1.0 - std::max({sg.specular[0], sg.specular[1], sg.specular[2]});
    double m = 0.0;
    if (ps >= a) {
        double b = pd * oms / (1.0 - a) + ps - 2.0 * a, c = a - ps;
        double disc = std::max(b * b - 4.0 * a * c, 0.0);
        m = std::clamp((-b + std::sqrt(disc)) / (2.0 * a), 0.0, 1.0);
    }
    for (int k = 0; k < 3; ++k) {
        // `eps` keeps the divisions finite at the ends: 1 - m is 0 for a pure metal and m is 0 for
        // a dielectric. The m * m weight then drops the side whose divisor was replaced.
        double from_diffuse = sg.diffuse[k] * oms / (1.0 - a) / std::max(1.0 - m, eps);
        double from_specular = (sg.specular[k] - a * (1.0 - m)) / std::max(m, eps);
        rgba[k] = float(std::clamp(from_diffuse + (from_specular - from_diffuse) * m * m, 0.0, 1.0));
    }
    rgba[3] = float(sg.diffuse[3]);
    *metallic = float(m);
    *roughness = float(std::clamp(1.0 - sg.gloss, 0.0, 1.0));
}

}  // namespace

// Factors are settled first, then the cut-out, then the texture slots, because the slots bake in
// the final factors and cut-off. Maps are only queued here; imp_make_textures converts them later.
// On false, textures queued by this call stay in the context.
bool imp_material(ImpContext* ctx, const tinygltf::Model& m, int index, DwMaterial* out) {
    *out = DwMaterial();
    out->metallic = 1.0f;  // glTF defaults
    out->roughness = 1.0f;
    out->specular = 0.5f;  // the player's 0.08 x 0.5 = glTF's fixed F0 of 0.04
    // A negative index means no material was assigned, and the defaults above are a valid result.
    if (index < 0) return true;
    if (size_t(index) >= m.materials.size()) {
        imp_error("material %d does not exist", index);
        return false;
    }
    const tinygltf::Material& mat = m.materials[size_t(index)];
    std::string what = imp_label(mat.name, "material", index);
    // A copy, because the specular-glossiness branch below redirects its textures while the model
    // stays const.
    tinygltf::PbrMetallicRoughness pbr = mat.pbrMetallicRoughness;
    float rgba[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < 4 && i < pbr.baseColorFactor.size(); ++i) rgba[i] = float(pbr.baseColorFactor[i]);
    out->metallic = float(pbr.metallicFactor);
    out->roughness = float(pbr.roughnessFactor);
    SpecGloss sg = read_spec_gloss(mat);
    if (sg.present) {
        spec_gloss_to_metal_rough(sg, rgba, &out->metallic, &out->roughness);
        pbr.baseColorTexture.index = sg.diffuse_tex;
        pbr.baseColorTexture.texCoord = sg.diffuse_set;
        // Without this, a metallic-roughness map given as a fallback would be multiplied by
        // factors converted from the other model.
        pbr.metallicRoughnessTexture.index = -1;
        imp_note_about(ctx, "specular-glossiness converted to metallic-roughness from its factors (see docs/import.md)",
                       what);
        if (sg.sg_tex >= 0)
            imp_note_about(ctx, "the specular-glossiness map has no metallic-roughness counterpart and is left out",
                           what);
    }
    if (mat.extensions.count("KHR_materials_unlit"))
        imp_note_about(ctx, "unlit materials are lit like any other (the player has no unlit shading)", what);
    if (!mat.doubleSided)
        imp_note_about(ctx, "single-sided materials are drawn from both sides (the player draws both)", what);

    // The player discards fragments whose alpha is below 0.05 and blends
    // nothing: the cut-out is baked into the map (alpha 0 or 1).
    float cutoff = -1.0f;
    if (mat.alphaMode == "MASK") {
        cutoff = float(mat.alphaCutoff);
    } else if (mat.alphaMode == "BLEND") {
        imp_note_about(ctx, "alpha blending becomes a cut-out at 0.5", what);
        cutoff = 0.5f;
    }
    float alpha = rgba[3];
    // Alpha must end up in one place only. Opaque materials drop it; with a base map it goes into
    // the pixels through texture_slot; without one the factor itself is tested, so alpha 0.4
    // against a cut-off of 0.5 gives 0.
    if (cutoff < 0.0f) {
        rgba[3] = 1.0f;
    } else if (pbr.baseColorTexture.index >= 0) {
        rgba[3] = 1.0f;  // in the map
    } else {
        rgba[3] = alpha >= cutoff ? 1.0f : 0.0f;
    }
    if (pbr.baseColorTexture.texCoord != 0 || mat.normalTexture.texCoord != 0 ||
        pbr.metallicRoughnessTexture.texCoord != 0)
        imp_note_about(ctx, "only the first texture coordinate set is imported", what);
    // Emission, at any strength (KHR_materials_emissive_strength), has no counterpart.
    if (!mat.emissiveFactor.empty() &&
        (mat.emissiveFactor[0] > 0 || mat.emissiveFactor[1] > 0 || mat.emissiveFactor[2] > 0 || mat.emissiveTexture.index >= 0))
        imp_note_about(ctx, "emission is ignored (the player has no emissive term)", what);
    // An occlusion map that shares its texture with metallic-roughness gets no note.
    if (mat.occlusionTexture.index >= 0 && mat.occlusionTexture.index != pbr.metallicRoughnessTexture.index)
        imp_note_about(ctx, "the occlusion map is ignored", what);

    out->tex = texture_slot(ctx, m, pbr.baseColorTexture.index, IMP_TEX_BASE, cutoff, alpha, 1.0f, what);
    out->normal_tex = texture_slot(ctx, m, mat.normalTexture.index, IMP_TEX_NORMAL, -1, 1, float(mat.normalTexture.scale), what);
    // The player reads metallic and roughness from the red channel of two
    // maps, each replacing its factor: the factors are multiplied in.
    out->metallic_tex = texture_slot(ctx, m, pbr.metallicRoughnessTexture.index, IMP_TEX_METALLIC, -1, 1,
                                     out->metallic, what);
    // Metallic and roughness come from the same glTF image, but the role is part of the key, so
    // they become two slots and two jobs.
    out->roughness_tex = texture_slot(ctx, m, pbr.metallicRoughnessTexture.index, IMP_TEX_ROUGHNESS, -1, 1,
                                      out->roughness, what);
    // Checked after all four calls, so each bad texture prints its own message before the material
    // fails.
    if (out->tex == -2 || out->normal_tex == -2 || out->metallic_tex == -2 || out->roughness_tex == -2) return false;
    // Runs after the alpha was settled, so an opaque white material with alpha 0.3 counts as plain
    // white and gets no key.
    if (rgba[0] != 1 || rgba[1] != 1 || rgba[2] != 1 || rgba[3] != 1) {
        DwColorKey k{0, {rgba[0], rgba[1], rgba[2], rgba[3]}};
        out->color_keys.push_back(k);
    }
    return true;
}

namespace {

// Working memory of one texture while it is decoded and encoded: the
// decoded pixels, the converted copy the encoder makes and its planes.
uint64_t texture_cost(const ImpTextureJob& job, int* w, int* h) {
    int comp = 0;
    *w = *h = 0;
    // Reads only the image header. An unreadable image costs 0 and passes the budget check;
    // make_texture then tries to decode it and reports the failure.
    if (!stbi_info_from_memory(job.source.data(), int(job.source.size()), w, h, &comp)) return 0;
    return uint64_t(*w) * uint64_t(*h) * IMP_TEXTURE_BYTES_PER_PIXEL;
}

}  // namespace

bool imp_make_textures(ImpContext* ctx) {
    // The jobs run in parallel as far as their working memory fits the
    // budget together: large maps one at a time, small ones many at once.
    std::vector<uint64_t> cost(ctx->texture_jobs.size());
    for (size_t i = 0; i < cost.size(); ++i) {
        int w, h;
        cost[i] = texture_cost(ctx->texture_jobs[i], &w, &h);
        // Must come before any thread starts: a job larger than the whole budget would never
        // satisfy the wait below, and its worker would hang.
        if (cost[i] > IMP_TEXTURE_BUDGET) {
            imp_error("%s: %d x %d pixels is more than the importer converts (at most %llu pixels)",
                      ctx->texture_jobs[i].what.c_str(), w, h,
                      static_cast<unsigned long long>(IMP_TEXTURE_BUDGET / IMP_TEXTURE_BYTES_PER_PIXEL));
            ctx->texture_jobs.clear();
            return false;
        }
    }
    std::mutex lock;
    std::condition_variable freed;
    uint64_t in_use = 0;
    size_t next = 0;
    bool ok = true;
    auto work = [&] {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> g(lock);
                if (next >= ctx->texture_jobs.size()) return;
                i = next++;
                // The wait releases the lock, so other workers can finish or claim later jobs
                // meanwhile. This worker keeps the job it claimed, and a smaller one behind it may
                // start first.
                freed.wait(g, [&] { return in_use + cost[i] <= IMP_TEXTURE_BUDGET; });
                in_use += cost[i];
            }
            // No lock is needed here: each job has its own pool slot, and neither vector changes
            // size while the workers run.
            const ImpTextureJob& job = ctx->texture_jobs[i];
            const bool made = make_texture(job, &ctx->demo.textures[size_t(job.pool)]);
            {
                std::lock_guard<std::mutex> g(lock);
                in_use -= cost[i];
                // A failure does not stop the others; the remaining jobs still run and report
                // their own errors.
                if (!made) ok = false;
            }
            // Wakes every waiter, since they need different amounts: a single wake-up could reach
            // one whose job still does not fit while another's would.
            freed.notify_all();
        }
    };
    // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    n = unsigned(std::min<size_t>(n, ctx->texture_jobs.size()));
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is a worker too: n = 4 starts three threads. With no
    // jobs none start, and work() returns at once.
    for (unsigned i = 1; i < n; ++i) threads.emplace_back(work);
    work();
    // The workers use this function's locals by reference and the job list, so all must have ended
    // before the list is cleared and `ok` is read without the lock.
    for (std::thread& t : threads) t.join();
    ctx->texture_jobs.clear();
    return ok;
}
