/*
 * Offers the linked effect as a source: no module path, only its entry points.
 */
#include "front/linked_effect.h"

#include "entry/entry_points.h"

namespace curvix::front {

EffectSource LinkedEffect(const std::string &name) {
    return {"", refhost::LinkedEntryPoints{
                    name, curvix::PluginDataEntryFunction2, {{"MainEntry", curvix::MainEntry}}}};
}

}  // namespace curvix::front
