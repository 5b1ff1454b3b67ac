#pragma once
// WebKitGTK is loaded when the shell makes its first page, not when the process starts. Linked into the
// executable, it and the libraries it brings along (JavaScriptCore, libsoup, GStreamer, ICU, ...: well over
// a hundred) are mapped and relocated before `main` runs, which took a third of a second and more before
// Brindle could even open its display; the status icon and the clipboard watcher need none of it. So the
// shell reaches WebKit, JavaScriptCore and libsoup only through this table, filled from the library once
// it is loaded. The headers still give every entry its exact type.
//
// Main thread only. The type casts the headers define as macros (WEBKIT_WEB_VIEW and the like) would call
// the library's type functions directly; the helpers below take them from the table.

#include <webkit2/webkit2.h>

#include <expected>
#include <string>

// Every function of the three libraries the shell calls.
#define BRINDLE_WEBKIT_FUNCTIONS(F)                                                                          \
    F(jsc_value_get_context)                                                                                 \
    F(jsc_value_is_string)                                                                                   \
    F(jsc_value_new_string)                                                                                  \
    F(jsc_value_to_json)                                                                                     \
    F(jsc_value_to_string)                                                                                   \
    F(soup_message_headers_append)                                                                           \
    F(soup_message_headers_new)                                                                              \
    F(soup_message_headers_replace)                                                                          \
    F(webkit_memory_pressure_settings_free)                                                                  \
    F(webkit_memory_pressure_settings_new)                                                                   \
    F(webkit_memory_pressure_settings_set_poll_interval)                                                     \
    F(webkit_navigation_action_get_request)                                                                  \
    F(webkit_navigation_policy_decision_get_navigation_action)                                               \
    F(webkit_navigation_policy_decision_get_type)                                                            \
    F(webkit_policy_decision_ignore)                                                                         \
    F(webkit_policy_decision_use)                                                                            \
    F(webkit_script_message_reply_ref)                                                                       \
    F(webkit_script_message_reply_return_error_message)                                                      \
    F(webkit_script_message_reply_return_value)                                                              \
    F(webkit_script_message_reply_unref)                                                                     \
    F(webkit_security_manager_register_uri_scheme_as_cors_enabled)                                           \
    F(webkit_security_manager_register_uri_scheme_as_secure)                                                 \
    F(webkit_settings_new)                                                                                   \
    F(webkit_settings_set_enable_developer_extras)                                                           \
    F(webkit_settings_set_enable_javascript)                                                                 \
    F(webkit_settings_set_hardware_acceleration_policy)                                                      \
    F(webkit_settings_set_javascript_can_open_windows_automatically)                                         \
    F(webkit_uri_request_get_uri)                                                                            \
    F(webkit_uri_scheme_request_finish_with_response)                                                        \
    F(webkit_uri_scheme_request_get_uri)                                                                     \
    F(webkit_uri_scheme_response_new)                                                                        \
    F(webkit_uri_scheme_response_set_content_type)                                                           \
    F(webkit_uri_scheme_response_set_http_headers)                                                           \
    F(webkit_uri_scheme_response_set_status)                                                                 \
    F(webkit_user_content_manager_add_script)                                                                \
    F(webkit_user_content_manager_new)                                                                       \
    F(webkit_user_content_manager_register_script_message_handler_with_reply)                                \
    F(webkit_user_script_new)                                                                                \
    F(webkit_user_script_new_for_world)                                                                      \
    F(webkit_user_script_unref)                                                                              \
    F(webkit_web_context_get_security_manager)                                                               \
    F(webkit_web_context_get_type)                                                                           \
    F(webkit_web_context_register_uri_scheme)                                                                \
    F(webkit_web_context_set_cache_model)                                                                    \
    F(webkit_web_context_set_sandbox_enabled)                                                                \
    F(webkit_web_view_call_async_javascript_function)                                                        \
    F(webkit_web_view_call_async_javascript_function_finish)                                                 \
    F(webkit_web_view_evaluate_javascript)                                                                   \
    F(webkit_web_view_get_type)                                                                              \
    F(webkit_web_view_get_uri)                                                                               \
    F(webkit_web_view_load_uri)                                                                              \
    F(webkit_web_view_reload)                                                                                \
    F(webkit_web_view_set_background_color)                                                                  \
    F(webkit_website_data_manager_new)                                                                       \
    F(webkit_website_data_manager_set_memory_pressure_settings)

namespace brindle::gtk {

struct WebKitLibrary {
#define BRINDLE_WEBKIT_ENTRY(name) decltype(&::name) name = nullptr;
    BRINDLE_WEBKIT_FUNCTIONS(BRINDLE_WEBKIT_ENTRY)
#undef BRINDLE_WEBKIT_ENTRY
};

// Loads the library and fills the table, once; later calls return the same table. The error names the
// library or the function that is missing.
std::expected<const WebKitLibrary*, std::string> load_webkit();

// The table; only once `load_webkit` has succeeded.
const WebKitLibrary& webkit();

inline WebKitWebView* as_web_view(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, webkit().webkit_web_view_get_type(), WebKitWebView);
}

inline WebKitWebContext* as_web_context(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, webkit().webkit_web_context_get_type(), WebKitWebContext);
}

inline WebKitNavigationPolicyDecision* as_navigation_policy_decision(gpointer object) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, webkit().webkit_navigation_policy_decision_get_type(),
                                      WebKitNavigationPolicyDecision);
}

} // namespace brindle::gtk
