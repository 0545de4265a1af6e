// A preload library that does what a toolkit or a driver loaded into a
// program may do: set the whole locale from the environment (LC_ALL,
// LANG) before main(). printf's "%f" and strtod() then follow it, so a
// program that leaves numbers to them writes "0,45" under de_DE.UTF-8.
#include <clocale>

namespace {

__attribute__((constructor)) void locale_from_environment() { std::setlocale(LC_ALL, ""); }

}  // namespace
