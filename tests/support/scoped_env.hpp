// Sets or removes environment variables for the life of one object and
// restores the previous values afterwards, so a test can point HOME and
// XDG_CONFIG_HOME into a temporary directory without leaking the change into
// later tests. Not thread-safe: use it only where no other thread reads the
// environment.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace tarnwick::harness {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) apply(name, old);
  }

  // Gives `name` the value `value`, or removes it when `value` is nothing.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (saved_.find(name) == saved_.end()) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tarnwick::harness
