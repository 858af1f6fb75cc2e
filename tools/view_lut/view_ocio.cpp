/*
 * Builds OpenColorIO processors from a configuration file and runs them over RGB floats in place.
 * Both builders collect transforms in a group, have the configuration resolve it into a CPU
 * processor and return that in a handle: one covers the display path with an optional look, the
 * other a single piece of it for the bake. A handle is applied as often as needed, then closed.
 */
#include "view_ocio.h"

#include <OpenColorIO/OpenColorIO.h>

#include <cstdio>
#include <cstring>

namespace OCIO = OCIO_NAMESPACE;

struct ViewOcio {
    // Reference counted, so the processor outlives the configuration and group, which are local to
    // the builders.
    OCIO::ConstCPUProcessorRcPtr cpu;
};

ViewOcio* view_ocio_open(const std::string& config_path, const char* view, const char* look) {
    try {
        OCIO::ConstConfigRcPtr config = OCIO::Config::CreateFromFile(config_path.c_str());
        OCIO::GroupTransformRcPtr group = OCIO::GroupTransform::Create();
        const char* input = "Linear";
        std::string look_out;
        // The look goes first and changes what the view starts from: Linear to the look's result
        // space, then that space to the display. With no look, or an empty result space, the view
        // starts at Linear.
        if (look && std::strcmp(look, "None") != 0) {
            const char* res = OCIO::LookTransform::GetLooksResultColorSpace(config, config->getCurrentContext(), look);
            if (res && res[0]) {
                look_out = res;
                OCIO::LookTransformRcPtr lt = OCIO::LookTransform::Create();
                lt->setSrc(input);
                lt->setDst(look_out.c_str());
                lt->setLooks(look);
                group->appendTransform(lt);
                // Points into look_out, which is declared outside this block so that the name is
                // still alive at the view's setSrc.
                input = look_out.c_str();
            }
        }
        OCIO::DisplayViewTransformRcPtr dv = OCIO::DisplayViewTransform::Create();
        dv->setSrc(input);
        dv->setDisplay("sRGB");
        dv->setView(view);
        group->appendTransform(dv);
        OCIO::ConstProcessorRcPtr proc = config->getProcessor(group);
        ViewOcio* v = new ViewOcio;
        v->cpu = proc->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_NONE);
        return v;
    } catch (const OCIO::Exception& e) {
        std::fprintf(stderr, "[view] %s: view '%s', look '%s': %s\n", config_path.c_str(), view, look ? look : "None",
                     e.what());
        return nullptr;
    }
}

ViewOcio* view_ocio_piece(const std::string& config_path, char piece, const char* look) {
    try {
        OCIO::ConstConfigRcPtr config = OCIO::Config::CreateFromFile(config_path.c_str());
        OCIO::GroupTransformRcPtr group = OCIO::GroupTransform::Create();
        if (piece == 'F') {
            group->appendTransform(OCIO::ColorSpaceTransform::Create());
            // Index 0 is the transform just appended, as the group was empty.
            auto t = OCIO::DynamicPtrCast<OCIO::ColorSpaceTransform>(group->getTransform(0));
            t->setSrc("Linear");
            t->setDst("Filmic Log");
        } else if (piece == 'C') {
            // Filmic Log to Linear and back through the view is the view's
            // own curve on a code: its log encoding undoes the decoding.
            OCIO::DisplayViewTransformRcPtr dv = OCIO::DisplayViewTransform::Create();
            dv->setSrc("Filmic Log");
            dv->setDisplay("sRGB");
            dv->setView("Filmic");
            group->appendTransform(dv);
        } else {
            // Any letter but F and C lands here. The bake asks for G only from row 1 on, so "None"
            // never arrives as a look.
            OCIO::LookTransformRcPtr lt = OCIO::LookTransform::Create();
            lt->setSrc("Filmic Log");
            lt->setDst("Linear");
            lt->setLooks(look);
            group->appendTransform(lt);
        }
        OCIO::ConstProcessorRcPtr proc = config->getProcessor(group);
        ViewOcio* v = new ViewOcio;
        // Float on both sides, since F's input is scene-linear and reaches 2^12.53, about 5900.
        v->cpu = proc->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_NONE);
        return v;
    } catch (const OCIO::Exception& e) {
        std::fprintf(stderr, "[view] %s: piece %c, look '%s': %s\n", config_path.c_str(), piece, look ? look : "None",
                     e.what());
        return nullptr;
    }
}

void view_ocio_close(ViewOcio* v) { delete v; }

void view_ocio_apply(ViewOcio* v, float* rgb, int count) {
    // Describes the caller's memory as one row of count pixels with 3 channels, so rgb must hold 3
    // * count floats: 823875 for the 65^3 grid.
    OCIO::PackedImageDesc img(rgb, count, 1, 3);
    v->cpu->apply(img);
}
