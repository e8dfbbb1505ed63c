#pragma once
// One visitor made of several lambdas, for std::visit over a variant: one lambda per kind.

namespace sonorvale {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// Spelled out for compilers that do not deduce aggregate template arguments yet (clang 16,
// which builds the fuzzers).
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace sonorvale
