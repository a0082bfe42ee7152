// The hooked functions as the table describes them, in a fixture image and in the synthetic
// image of the benchmark.
#include <cstdint>

#include "pe_builder/pe_builder.h"

namespace corvella::hooks::testing {
namespace {

void append(Bytes& code, std::initializer_list<std::uint8_t> bytes) {
  code.insert(code.end(), bytes.begin(), bytes.end());
}

void append_rel32(Bytes& code, std::int64_t value) {
  for (int i = 0; i < 4; ++i)
    code.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// AdapterGetValue: reads the adapter's kind, then asks its control (at +0x30) for the value.
Bytes adapter_get_value_code() {
  return {0x48, 0x89, 0x5c, 0x24, 0x08,        // mov [rsp+8], rbx
          0x48, 0x8b, 0xf9,                    // mov rdi, rcx
          0x48, 0x8b, 0x49, 0x28,              // mov rcx, [rcx+0x28]
          0x81, 0xe1, 0x00, 0x00, 0x00, 0xf0,  // and ecx, 0xf0000000
          0x81, 0xf9, 0x00, 0x00, 0x00, 0xc0,  // cmp ecx, 0xc0000000
          0x48, 0x8b, 0x4f, 0x30,              // mov rcx, [rdi+0x30]
          0x48, 0x85, 0xc9,                    // test rcx, rcx
          0x74, 0x09,                          // jz +9
          0x48, 0x8b, 0x01,                    // mov rax, [rcx]
          0x48, 0x8b, 0x40, 0x28,              // mov rax, [rax+0x28]
          0xff, 0xd0,                          // call rax
          0x33, 0xc0,                          // xor eax, eax
          0xc3};                               // ret
}

Bytes fenabled_code() {
  return {0x0f, 0xb7, 0x41, 0x10,  // movzx eax, word [rcx+0x10]
          0xc0, 0xe8, 0x03,        // shr al, 3
          0x24, 0x01,              // and al, 1
          0xc3};
}

Bytes get_tcid_code() {
  return {0xb8, 0x00, 0x10, 0x00, 0x00,  // mov eax, 0x1000
          0x66, 0x85, 0x41, 0x10,        // test [rcx+0x10], ax
          0x0f, 0xb7, 0x41, 0x12,        // movzx eax, word [rcx+0x12]
          0xc3};
}

Bytes font_code(std::uint8_t id_low, std::uint8_t id_high) {
  return {0x41, 0xb8, id_low, id_high, 0x00, 0x00,  // mov r8d, id
          0x48, 0x8b, 0x01,                         // mov rax, [rcx]
          0x48, 0x83, 0x78,   0x10,    0x00,        // cmp qword [rax+0x10], 0
          0x74, 0x02,                               // jz +2
          0xff, 0xe0,                               // jmp rax
          0xc3};
}

// GetValue: the Enabled property 0x40000001, its proxy at +0x118, the proxy's FEnabled at vtable
// +0x40, and the false value stored through the import at `slot`.
Bytes get_value_code(std::uint32_t at, std::uint32_t slot) {
  Bytes code;
  append(code, {0x81, 0xfa, 0x01, 0x00, 0x00, 0x40});        // cmp edx, 0x40000001
  append(code, {0x74, 0x08});                                // jz +8
  append(code, {0x81, 0xfa, 0x02, 0x00, 0x01, 0x40});        // cmp edx, 0x40010002
  append(code, {0x48, 0x81, 0xc1, 0x18, 0x01, 0x00, 0x00});  // add rcx, 0x118
  append(code, {0x48, 0x8b, 0x01});                          // mov rax, [rcx]
  append(code, {0x48, 0x8b, 0x40, 0x40});                    // mov rax, [rax+0x40]
  append(code, {0xff, 0xd0});                                // call rax
  append(code, {0x33, 0xc9});                                // xor ecx, ecx
  append(code, {0x4c, 0x8b, 0xc3});                          // mov r8, rbx
  append(code, {0xff, 0x15});                                // call [rip+slot]
  append_rel32(code, std::int64_t(slot) - (std::int64_t(at) + std::int64_t(code.size()) + 4));
  append(code, {0xc3});
  return code;
}

// FContextualTabSetActive: copies R8 before storing through it, and holds the five ids.
Bytes contextual_tab_code() {
  return {0x4d, 0x8b, 0xd0,                    // mov r10, r8
          0x49, 0x89, 0x52, 0x08,              // mov [r10+8], rdx
          0xb8, 0x20, 0x6a, 0x00, 0x00,        // mov eax, 0x6a20
          0x3d, 0x74, 0x36, 0x00, 0x00,        // cmp eax, 0x3674
          0xb9, 0x9c, 0x1a, 0x00, 0x00,        // mov ecx, 0x1a9c
          0xba, 0xf3, 0x12, 0x00, 0x00,        // mov edx, 0x12f3
          0x41, 0xb9, 0xcf, 0x33, 0x00, 0x00,  // mov r9d, 0x33cf
          0xc3};
}

void add_hooked_functions(PeBuilder& builder, bool setter_bound) {
  std::uint32_t adapter = builder.add_function(adapter_get_value_code());
  builder.add_export(24538, adapter, "AdapterGetValue");
  std::uint32_t fenabled = builder.add_function(fenabled_code());
  builder.add_export(10600, fenabled, "FEnabled");
  std::uint32_t tcid = builder.add_function(get_tcid_code());
  builder.add_export(51043, tcid, "GetTcid");
  builder.add_function(font_code(0x97, 0x0a));
  builder.add_function(font_code(0xff, 0x00));
  // The setter GetValue calls to store a false Enabled value.
  std::uint32_t setter = builder.add_function({0xc6, 0x02, 0x00, 0xc3});  // mov byte [rdx], 0
  std::uint32_t slot =
      builder.add_import_slot(setter_bound ? std::optional<std::uint32_t>(setter) : std::nullopt);
  builder.add_function(get_value_code(builder.next_code_rva(), slot));
  std::uint32_t tab = builder.add_function(contextual_tab_code());
  builder.add_vtable({fenabled, tab, tcid});
}

}  // namespace

Bytes hook_fixture_image(bool setter_bound) {
  PeBuilder builder;
  add_hooked_functions(builder, setter_bound);
  return builder.build();
}

Bytes synthetic_office_image(std::size_t code_bytes) {
  PeBuilder builder;
  // Unrelated functions of 1 to 4 KB of pseudo-random code, each with its entry, with the
  // hooked functions half way.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  bool placed = false;
  while (builder.next_code_rva() < code_bytes) {
    if (!placed && builder.next_code_rva() >= code_bytes / 2) {
      add_hooked_functions(builder, true);
      placed = true;
    }
    Bytes code(1024 + next() % 3072);
    for (auto& byte : code)
      byte = static_cast<std::uint8_t>(next());
    code.back() = 0xc3;
    builder.add_function(code);
  }
  if (!placed) add_hooked_functions(builder, true);
  return builder.build();
}

}  // namespace corvella::hooks::testing
