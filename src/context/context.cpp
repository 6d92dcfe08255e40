/*
 * Starts the file tree with one note and extends it in a copy, so the parent's chain stays
 * unchanged.
 */
#include "context/context.hpp"

#include "util/invariant.hpp"

namespace tarnwick {

namespace {
constexpr std::string_view EMPTY_FILE_TREE = "Context not initialized properly, file_tree is empty";
}  // namespace

Context::Context(std::string source, std::string dest) : destination(std::move(dest)) {
  file_tree.push_back(std::move(source));
}

const std::string& Context::root_note() const {
  // Calling front() on an empty vector is undefined, so this check comes first.
  if (file_tree.empty()) invariant_stop(EMPTY_FILE_TREE);
  return file_tree.front();
}

const std::string& Context::current_note() const {
  if (file_tree.empty()) invariant_stop(EMPTY_FILE_TREE);
  return file_tree.back();
}

Context Context::child_context(std::string_view embedded) const {
  Context child = *this;
  // From depth 1 the child reaches depth 2; root_note() still gives the same name.
  child.file_tree.emplace_back(embedded);
  return child;
}

void Context::warn(std::string message) const {
  // Allowed in a const method because only the pointed-to list changes.
  if (warnings != nullptr) warnings->push_back(std::move(message));
}

}  // namespace tarnwick
