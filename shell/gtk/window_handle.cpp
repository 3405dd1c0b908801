/*
 * Forwards each window operation to the NativeWindow on the interface thread and brings its result
 * back to the caller. Every method wraps its call in a small lambda and passes it to with_native,
 * which alone does the thread switch and the check that the window still exists. A caller on
 * another thread blocks until the interface thread has answered.
 */
#include "shell/gtk/window_handle.h"

#include "shell/gtk/native_window.h"
#include "shell/gtk/ui_call.h"

namespace tallowmere::shell::gtk {

// R is whatever the operation returns, so one template serves both Status and Result<T> methods,
// and each failure converts to that type.
template <class F>
auto WindowHandle::with_native(F operation) {
  using R = decltype(operation(std::declval<NativeWindow&>()));
  // Copies the weak pointer rather than locking it here, so the last reference is not taken and
  // dropped on a caller's thread.
  return call_on_ui(*loop_, [native = native_, operation = std::move(operation)]() -> R {
    auto window = native.lock();
    // The object can outlive its window, hence both tests. The locked pointer then keeps it alive
    // until the operation returns.
    if (!window || window->destroyed()) return fail("the window is gone");
    return operation(*window);
  });
}

Status WindowHandle::show() {
  return with_native([](NativeWindow& w) { return w.show(); });
}
Status WindowHandle::hide() {
  return with_native([](NativeWindow& w) { return w.hide(); });
}
Status WindowHandle::minimize() {
  return with_native([](NativeWindow& w) { return w.minimize(); });
}
Status WindowHandle::unminimize() {
  return with_native([](NativeWindow& w) { return w.unminimize(); });
}
Status WindowHandle::set_focus() {
  return with_native([](NativeWindow& w) { return w.set_focus(); });
}
// The token is captured by reference, which relies on the caller waiting for the result; work that
// outlived this call would need its own copy.
Status WindowHandle::activate(const std::string& activation_token) {
  return with_native([&activation_token](NativeWindow& w) { return w.activate(activation_token); });
}
// with_native calls the lambda as const, so answer reaches the window as a const lvalue and cannot
// be moved on from here.
Status WindowHandle::ask_page_to_close(PageCloseCallback answer) {
  return with_native([answer = std::move(answer)](NativeWindow& w) { return w.ask_page_to_close(answer); });
}
Status WindowHandle::eval(const std::string& script) {
  return with_native([script](NativeWindow& w) { return w.eval(script); });
}
Result<std::string> WindowHandle::current_url() {
  return with_native([](NativeWindow& w) { return w.current_url(); });
}
Status WindowHandle::navigate(const std::string& url) {
  return with_native([url](NativeWindow& w) { return w.navigate(url); });
}
Status WindowHandle::reload() {
  return with_native([](NativeWindow& w) { return w.reload(); });
}
Result<Size> WindowHandle::inner_size() {
  return with_native([](NativeWindow& w) { return w.inner_size(); });
}
Status WindowHandle::set_inner_size(Size size) {
  return with_native([size](NativeWindow& w) { return w.set_inner_size(size); });
}
Result<Position> WindowHandle::outer_position() {
  return with_native([](NativeWindow& w) { return w.outer_position(); });
}
Status WindowHandle::set_outer_position(Position position) {
  return with_native([position](NativeWindow& w) { return w.set_outer_position(position); });
}
Result<bool> WindowHandle::is_maximized() {
  return with_native([](NativeWindow& w) { return w.is_maximized(); });
}
Status WindowHandle::maximize() {
  return with_native([](NativeWindow& w) { return w.maximize(); });
}
Result<bool> WindowHandle::is_minimized() {
  return with_native([](NativeWindow& w) { return w.is_minimized(); });
}
Result<bool> WindowHandle::is_fullscreen() {
  return with_native([](NativeWindow& w) { return w.is_fullscreen(); });
}
Status WindowHandle::set_fullscreen(bool fullscreen) {
  return with_native([fullscreen](NativeWindow& w) { return w.set_fullscreen(fullscreen); });
}
Result<bool> WindowHandle::is_decorated() {
  return with_native([](NativeWindow& w) { return w.is_decorated(); });
}
Status WindowHandle::set_decorations(bool decorations) {
  return with_native([decorations](NativeWindow& w) { return w.set_decorations(decorations); });
}
// As with the other queries, another thread gets a snapshot: the window may change before the
// caller acts on it.
Result<bool> WindowHandle::is_visible() {
  return with_native([](NativeWindow& w) { return w.is_visible(); });
}
Result<bool> WindowHandle::is_resizable() {
  return with_native([](NativeWindow& w) { return w.is_resizable(); });
}
Result<double> WindowHandle::scale_factor() {
  return with_native([](NativeWindow& w) { return w.scale_factor(); });
}

}  // namespace tallowmere::shell::gtk
