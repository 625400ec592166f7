/*
 * Builds the configuration of the configurator application: one hidden main window, its embedded
 * assets and script hashes, a default icon and the list of framework commands its pages may call.
 * configurator_config gathers them, and the icon is derived from the "/favicon.ico" asset through
 * gdk-pixbuf. It first tries any format the library reads, then a PNG held inside an ICO entry,
 * and scales the result to 32 x 32 RGBA. The access list grants every command of the plug-in
 * table, plus the doubled keys, with one shared grant. progress_window_config describes a second,
 * modal window whose close request enables the main window again.
 */
#include "desktop/configurator.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

namespace desktop {

namespace {

// One plug-in and its commands; the views point into string literals, so they live as long as the
// program.
struct PluginCommands {
    std::string_view plugin;
    std::vector<std::string_view> commands;
};

// Every framework command the pages may call, by plug-in.
const std::vector<PluginCommands>& granted() {
    // Built once, on the first call, and shared after that; a plug-in and a command join into a
    // key such as "plugin:fs|read_file".
    static const std::vector<PluginCommands> table{
        {"app",
         {"app_hide", "app_show", "bundle_type", "identifier", "name", "runtime_version",
          "version"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"copy_file", "exists", "mkdir", "open", "read_dir", "read_file", "remove", "rename",
          "write", "write_file"}},
        {"global-shortcut",
         {"is_registered", "register", "register_all", "unregister", "unregister_all"}},
        {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"opener", {"open_url"}},
        {"os",
         {"arch", "exe_extension", "family", "hostname", "locale", "os_type", "platform",
          "version"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"exit", "restart"}},
        {"resources", {"close"}},
        {"shell", {"execute", "open"}},
        {"store",
         {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
          "reload", "reset", "save", "set", "values"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"webview",
         {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "print",
          "webview_position", "webview_size"}},
        {"window",
         {"available_monitors",
          "center",
          "close",
          "create",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "hide",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "maximize",
          "minimize",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "request_user_attention",
          "scale_factor",
          "set_always_on_top",
          "set_closable",
          "set_content_protected",
          "set_cursor_grab",
          "set_cursor_icon",
          "set_cursor_position",
          "set_cursor_visible",
          "set_decorations",
          "set_enabled",
          "set_focus",
          "set_fullscreen",
          "set_icon",
          "set_ignore_cursor_events",
          "set_max_size",
          "set_maximizable",
          "set_min_size",
          "set_minimizable",
          "set_position",
          "set_resizable",
          "set_size",
          "set_skip_taskbar",
          "set_title",
          "show",
          "start_dragging",
          "theme",
          "title",
          "unmaximize",
          "unminimize"}},
    };
    return table;
}

// Keys granted twice (two grants name the same command); a second grant changes no decision.
constexpr std::array<std::string_view, 7> kDoubled{
    "plugin:fs|remove",         "plugin:http|fetch",
    "plugin:http|fetch_cancel", "plugin:http|fetch_read_body",
    "plugin:http|fetch_send",   "plugin:process|exit",
    "plugin:process|restart"};

// An image decoded from bytes in any format the image library knows; null when none does.
GdkPixbuf* decode_image(const std::uint8_t* data, std::size_t size) {
    // The loader guesses the format from the bytes themselves, so no file name or MIME type is
    // needed.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const bool written = gdk_pixbuf_loader_write(loader, data, size, nullptr);
    // Closing finishes the decoding and is done even after a failed write; the image is taken only
    // when both steps succeed.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The loader owns its image, so a reference is taken before the loader goes; the caller then
    // owns that reference and must unref it.
    if (image) g_object_ref(image);
    g_object_unref(loader);
    return image;
}

// The largest PNG image stored inside an ICO file (an ICO entry may hold a whole PNG file,
// which not every ICO reader takes); null when there is none.
GdkPixbuf* decode_ico_png(const std::vector<std::uint8_t>& ico) {
    // ICO fields are little-endian; each read assumes its bytes lie inside the vector, which the
    // size checks below keep.
    const auto u16 = [&](std::size_t at) { return ico[at] | (ico[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(u16(at)) |
               (static_cast<std::uint32_t>(u16(at + 2)) << 16);
    };
    static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The 6-byte header must hold a zero reserved field and type 1 (icon), with the entry count at
    // offset 4.
    if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1) return nullptr;
    const std::size_t count = u16(4);
    GdkPixbuf* best = nullptr;
    // Entries are 16 bytes each after the header, and the loop stops at the first one that runs
    // past the end: two entries need 6 + 32 = 38 bytes, so a count beyond what the file holds is
    // cut short.
    for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i) {
        const std::size_t entry = 6 + 16 * i;
        const std::uint32_t size = u32(entry + 8);
        const std::uint32_t offset = u32(entry + 12);
        // Comparing the size with the bytes left after the offset cannot overflow the way offset +
        // size could; the minimum of 8 bytes keeps the signature comparison inside the vector.
        if (offset > ico.size() || size > ico.size() - offset || size < sizeof kPng) continue;
        if (!std::equal(std::begin(kPng), std::end(kPng), ico.begin() + offset)) continue;
        GdkPixbuf* image = decode_image(ico.data() + offset, size);
        if (!image) continue;
        // The widest image wins, and on a tie the one found first stays; each loser's reference is
        // dropped.
        if (!best || gdk_pixbuf_get_width(image) > gdk_pixbuf_get_width(best)) {
            if (best) g_object_unref(best);
            best = image;
        } else {
            g_object_unref(image);
        }
    }
    return best;
}

// The favicon scaled to 32 x 32 RGBA; nothing when the interface has none.
std::optional<Icon> icon_from_favicon(AssetTable assets) {
    const Asset* favicon = find(assets, "/favicon.ico");
    if (!favicon) return std::nullopt;
    // A favicon that does not decompress gives no icon, the same as a missing one.
    auto bytes = decompress(*favicon);
    if (!bytes) return std::nullopt;
    GdkPixbuf* image = decode_image(bytes->data(), bytes->size());
    if (!image) image = decode_ico_png(*bytes);
    if (!image) return std::nullopt;
    // Ensures 4 bytes per pixel, whatever the source held; the call returns a new image, which is
    // released below.
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(image, FALSE, 0, 0, 0);
    // Scaled to exactly 32 x 32, whatever the source's aspect ratio.
    GdkPixbuf* small = gdk_pixbuf_scale_simple(with_alpha, 32, 32, GDK_INTERP_HYPER);
    Icon out{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
    const guint8* pixels = gdk_pixbuf_read_pixels(small);
    int stride = gdk_pixbuf_get_rowstride(small);
    // A row of the image may be padded beyond 32 * 4 bytes, so rows are copied one at a time into
    // the packed 4096-byte buffer.
    for (int y = 0; y < 32; ++y)
        std::copy_n(pixels + y * stride, 32 * 4, out.rgba.begin() + y * 32 * 4);
    g_object_unref(small);
    g_object_unref(with_alpha);
    g_object_unref(image);
    return out;
}

}  // namespace

AccessList configurator_access_list() {
    AccessList list;
    // One grant, naming "main" and "progress", serves every key.
    Grant grant{{"main", "progress"}, {}, true, {}};
    for (const auto& [plugin, commands] : granted())
        for (auto command : commands)
            list.allow("plugin:" + std::string(plugin) + "|" + std::string(command), grant);
    for (auto key : kDoubled)
        list.allow(std::string(key), grant);
    return list;
}

// A 440 x 65 child of "main", centered and modal, that the user can neither resize, minimize,
// maximize nor close.
WindowConfig progress_window_config() {
    WindowConfig c;
    c.label = "progress";
    c.url = "progress.html";
    c.title = "Progress";
    c.width = 440;
    c.height = 65;
    c.center = true;
    c.parent = "main";
    c.modal = true;
    c.resizable = false;
    c.minimizable = false;
    c.maximizable = false;
    c.closable = false;
    // A request to close this window enables the main window again.
    c.on_close_requested = [](App& app) { app.set_enabled("main", true); };
    return c;
}

Config configurator_config() {
    Config config;
    config.product_name = "QuillonConfiguratorForV2";
    config.version = "1.2.0";
    config.identifier = "quillon.configurator.v2";
    WindowConfig main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Quillon Configurator v2";
    main.width = 800;
    main.height = 600;
    // The main window starts hidden.
    main.visible = false;
    config.windows.push_back(std::move(main));
    config.assets = configurator_assets();
    config.script_hashes = configurator_script_hashes();
    // Must follow the assignment of the assets, since the icon is read from config.assets.
    config.default_icon = icon_from_favicon(config.assets);
    config.access = configurator_access_list();
    return config;
}

}  // namespace desktop
