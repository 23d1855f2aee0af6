// A base for the classes whose objects stand for something that a copy must not share or
// undo twice (a scope that restores on exit, a mapped block, a document table): deriving from
// it deletes the copy constructor and the copy assignment.
#pragma once

class NonCopyable {
 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
};
