/*
 * Derives fixed feature flags for a Mac from its model identifier and machine name. The identifier
 * is split into a leading prefix and a major number; the prefix picks a family, and each flag is a
 * threshold on the major number or an exact identifier match. model_traits gathers the inputs,
 * preferring the hardware overview and using sysctl hw.model only for a missing identifier, and
 * never fails.
 */
#include "diagnostics/macos/model_traits.hpp"

#include <charconv>
#include <string>

#include "diagnostics/macos/hardware_overview.hpp"

namespace mv::diagnostics::macos {

ModelTraits traits_from_model_identifier(std::string_view model,
                                         std::optional<std::string_view> machine_name) {
    // "MacBookPro16,1" gives prefix "MacBookPro" and major 16. The major stays 0 when there is no
    // digit or when the text before the comma is not all digits, as in "MacBookPro1x,2".
    auto first_digit = model.find_first_of("0123456789");
    std::string_view prefix = model.substr(0, first_digit);
    std::uint32_t major = 0;
    if (first_digit != std::string_view::npos) {
        std::string_view rest = model.substr(first_digit);
        rest = rest.substr(0, rest.find(','));
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        if (ec == std::errc() && end == rest.data() + rest.size()) major = v;
    }
    const bool named_notebook =
        machine_name && machine_name->find("MacBook") != std::string_view::npos;
    // Touch Bar comes only from an exact match against the list, whatever the family, so a
    // lowercase identifier misses it.
    bool listed = false;
    for (auto m : kTouchBarModels)
        if (m == model) listed = true;

    ModelTraits t;
    t.touch_bar = listed;
    if (prefix == "MacBookPro") {
        t.portable = true;
        t.true_tone = major >= 15;
        t.force_touch = major >= 12 || model == "MacBookPro11,4" || model == "MacBookPro11,5";
        t.keyboard_backlight = true;
        t.touch_id = listed || major >= 15;
    } else if (prefix == "MacBookAir") {
        t.portable = true;
        t.true_tone = major >= 9 || model == "MacBookAir8,2";
        t.force_touch = major >= 8;
        t.keyboard_backlight = major >= 4;
        t.touch_id = major >= 8;
    } else if (prefix == "MacBook") {
        t.portable = true;
        t.force_touch = major >= 8;
        t.keyboard_backlight = major >= 8;
    } else if (prefix == "iMac") {
        t.true_tone = major >= 20;
    } else if (prefix == "Mac") {
        if (named_notebook) {
            t.portable = t.true_tone = t.force_touch = t.keyboard_backlight = t.touch_id = true;
        } else if (machine_name && *machine_name == "iMac") {
            t.true_tone = true;
        }
    } else {
        // Unknown prefixes, such as lowercase or virtual identifiers, only get portable, and only
        // when named as a MacBook.
        t.portable = named_notebook;
    }
    return t;
}

ModelTraits model_traits(ToolRunner& runner) {
    std::optional<std::string> model, name;
    if (auto overview = read_hardware_overview(runner)) {
        model = overview->model_identifier;
        name = overview->machine_name;
    }
    // hw.model is read only when the overview gave no identifier; the name can come only from the
    // overview.
    if (!model) model = sysctl_value(runner, "hw.model");
    std::optional<std::string_view> name_view;
    if (name) name_view = *name;
    // With neither source, the empty identifier matches no family and gives the default row.
    return traits_from_model_identifier(model.value_or(""), name_view);
}

}  // namespace mv::diagnostics::macos
