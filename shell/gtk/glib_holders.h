// Small owners for GLib resources: two templates (ObjectRef for reference
// counted objects, Handle for values one call releases: strings, string
// lists, variants, byte buffers, errors, sources, bus names, and the toolkit's
// and the engine's boxed values) and the owners with more to them (weak
// references, signal connections). Each releases what it holds when it goes
// out of scope, so no code path forgets a disconnect or an unref.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

namespace tallowmere::shell::gtk {

// One strong reference to a GObject (or nothing).
template <class T>
class ObjectRef {
 public:
  ObjectRef() = default;
  // Takes over a reference the caller already owns (a "transfer full" return).
  static ObjectRef adopt(T* object) {
    ObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of our own (sinking a floating one).
  static ObjectRef retain(T* object) {
    ObjectRef ref;
    if (object != nullptr) ref.object_ = static_cast<T*>(g_object_ref_sink(object));
    return ref;
  }
  ObjectRef(const ObjectRef& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ObjectRef() { reset(); }

  void reset() {
    if (auto* old = std::exchange(object_, nullptr)) g_object_unref(old);
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A weak reference to a GObject: becomes empty when the object is finalised.
template <class T>
class WeakObject {
 public:
  WeakObject() { g_weak_ref_init(&ref_, nullptr); }
  explicit WeakObject(T* object) { g_weak_ref_init(&ref_, object); }
  WeakObject(const WeakObject&) = delete;
  WeakObject& operator=(const WeakObject&) = delete;
  ~WeakObject() { g_weak_ref_clear(&ref_); }
  // A strong reference, or an empty one when the object is gone.
  ObjectRef<T> lock() { return ObjectRef<T>::adopt(static_cast<T*>(g_weak_ref_get(&ref_))); }

 private:
  GWeakRef ref_;
};

// The sole owner of a value (a pointer or a numeric id) that one call
// releases: moved, never copied; the release runs once, when the owner goes or
// is reset, unless the value is the empty one.
template <class T, auto Release, T Empty = T{}>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T value) : value_(value) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, Empty)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, Empty));
    return *this;
  }
  ~Handle() { reset(); }

  // Releases the value held and holds the new one.
  void reset(T value = Empty) {
    T old = std::exchange(value_, value);
    if (old != Empty) Release(old);
  }
  // Gives the value up without releasing it (its owner released it already).
  T release() { return std::exchange(value_, Empty); }
  // Releases the value held and gives the place for a call that fills it in
  // (a GError** argument).
  T* out() {
    reset();
    return &value_;
  }
  T get() const { return value_; }
  explicit operator bool() const { return value_ != Empty; }

 private:
  T value_ = Empty;
};

using GCharPtr = Handle<gchar*, g_free>;
// A NULL-terminated list of strings (a gchar** returned "transfer full").
using StrvPtr = Handle<gchar**, g_strfreev>;
// One reference to a GVariant that is not floating (a reply, a value taken
// out of a container). A floating one handed to a call is the call's own.
using VariantRef = Handle<GVariant*, g_variant_unref>;
using BytesRef = Handle<GBytes*, g_bytes_unref>;

inline std::string to_string(const gchar* text) { return text != nullptr ? std::string(text) : std::string(); }

// A GError filled in by a GLib call (through out()), and its message.
using ErrorHolder = Handle<GError*, g_error_free>;
inline std::string error_message(const ErrorHolder& error) {
  return error ? to_string(error.get()->message) : std::string();
}

// A signal handler connected to an instance; disconnected when this goes,
// unless the instance is already gone (tracked with a weak reference).
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong handler) : handler_(handler) { g_weak_ref_set(&instance_, instance); }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept : handler_(std::exchange(other.handler_, 0)) {
    gpointer instance = g_weak_ref_get(&other.instance_);
    g_weak_ref_set(&instance_, instance);
    if (instance != nullptr) g_object_unref(instance);
    g_weak_ref_set(&other.instance_, nullptr);
  }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      handler_ = std::exchange(other.handler_, 0);
      gpointer instance = g_weak_ref_get(&other.instance_);
      g_weak_ref_set(&instance_, instance);
      if (instance != nullptr) g_object_unref(instance);
      g_weak_ref_set(&other.instance_, nullptr);
    }
    return *this;
  }
  ~SignalConnection() {
    disconnect();
    g_weak_ref_clear(&instance_);
  }
  void disconnect() {
    if (handler_ == 0) return;
    if (gpointer instance = g_weak_ref_get(&instance_)) {
      if (g_signal_handler_is_connected(instance, handler_)) g_signal_handler_disconnect(instance, handler_);
      g_object_unref(instance);
    }
    handler_ = 0;
  }

 private:
  GWeakRef instance_ = init_empty();
  static GWeakRef init_empty() {
    GWeakRef ref;
    g_weak_ref_init(&ref, nullptr);
    return ref;
  }
  gulong handler_ = 0;
};

// A source attached to the default main context, removed when its owner goes.
// A source that removed itself (returned G_SOURCE_REMOVE) is given up with
// release().
inline void remove_source(guint id) {
  if (GSource* source = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(source);
}
using SourceHandle = Handle<guint, remove_source>;

// A bus-name ownership and a bus-name watch, ended when their owner goes.
using BusNameOwner = Handle<guint, g_bus_unown_name>;
using BusNameWatch = Handle<guint, g_bus_unwatch_name>;

// The toolkit's and the engine's reference-counted boxed values: an event
// (a copy, or one made here), a user script, the reply a page's message
// waits for, and a script dialog of the page held until it is answered.
using EventHandle = Handle<GdkEvent*, gdk_event_free>;
using UserScriptRef = Handle<WebKitUserScript*, webkit_user_script_unref>;
using ScriptReplyRef = Handle<WebKitScriptMessageReply*, webkit_script_message_reply_unref>;
using ScriptDialogRef = Handle<WebKitScriptDialog*, webkit_script_dialog_unref>;

}  // namespace tallowmere::shell::gtk
