/*
 * Resolves GL entry points one by one through the caller's lookup into a single file-local table,
 * which the rest of the program reads through a const reference; loading has to succeed before any
 * entry is called.
 */
#include "backends/gl_functions.h"

namespace backends {

namespace {

// Static storage makes every pointer null until a load fills it; nothing here locks it.
gl_functions table;

}  // namespace

bool load_gl_functions(gl_lookup lookup, render::failure& why) {
  bool ok = true;
  // After the first miss the remaining calls return at once, so why keeps that name. If
  // glCreateProgram is missing, the six entries before it stay filled, its own is null and later
  // ones are untouched.
  const auto load = [&](auto& function, const char* name) {
    if (!ok) return;
    // decltype of a reference parameter is a reference type, so it is stripped to cast to the
    // field's own pointer type.
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(lookup(name));
    if (function == nullptr) {
      why = std::string("the GL library lacks ") + name + ", which the scene's shaders need";
      ok = false;
    }
  };
  load(table.CreateShader, "glCreateShader");
  load(table.ShaderSource, "glShaderSource");
  load(table.CompileShader, "glCompileShader");
  load(table.GetShaderiv, "glGetShaderiv");
  load(table.GetShaderInfoLog, "glGetShaderInfoLog");
  load(table.DeleteShader, "glDeleteShader");
  load(table.CreateProgram, "glCreateProgram");
  load(table.AttachShader, "glAttachShader");
  load(table.BindAttribLocation, "glBindAttribLocation");
  load(table.LinkProgram, "glLinkProgram");
  load(table.GetProgramiv, "glGetProgramiv");
  load(table.GetProgramInfoLog, "glGetProgramInfoLog");
  load(table.UseProgram, "glUseProgram");
  load(table.GetUniformLocation, "glGetUniformLocation");
  load(table.UniformMatrix4fv, "glUniformMatrix4fv");
  load(table.UniformMatrix3fv, "glUniformMatrix3fv");
  load(table.Uniform3fv, "glUniform3fv");
  load(table.Uniform4fv, "glUniform4fv");
  load(table.GenBuffers, "glGenBuffers");
  load(table.BindBuffer, "glBindBuffer");
  load(table.BufferData, "glBufferData");
  load(table.EnableVertexAttribArray, "glEnableVertexAttribArray");
  load(table.DisableVertexAttribArray, "glDisableVertexAttribArray");
  load(table.VertexAttribPointer, "glVertexAttribPointer");
  return ok;
}

const gl_functions& gl2() { return table; }

}  // namespace backends
