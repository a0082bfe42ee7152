// Facts read from the code of two hooked functions: what GetValue compares, adds, loads and
// calls, and where AdapterGetValue's adapter keeps its control.
#include <cstring>

#include "hook_targets/decoder.h"
#include "hook_targets/resolve.h"

namespace corvella::hooks {
namespace {

bool is_load(const Instruction& instruction) {
  return instruction.op == Op::mov && instruction.first.kind == OperandKind::reg &&
         instruction.first.width == 64 && instruction.second.kind == OperandKind::mem &&
         instruction.second.index == Reg::none;
}

bool is_load_of(const Instruction& instruction, Reg into, Reg base, std::int64_t displacement) {
  return is_load(instruction) && instruction.first.reg == into && instruction.second.base == base &&
         instruction.second.displacement == displacement;
}

bool is_cmp_edx_imm32(const Instruction& instruction) {
  return instruction.op == Op::cmp && instruction.opcode == 0x81 && instruction.modrm_reg == 7 &&
         instruction.first.kind == OperandKind::reg && instruction.first.reg == Reg::rdx &&
         instruction.first.width == 32 && instruction.second.kind == OperandKind::imm;
}

bool is_add_rcx_imm32(const Instruction& instruction) {
  return instruction.op == Op::add && instruction.opcode == 0x81 && instruction.modrm_reg == 0 &&
         instruction.rex_w && instruction.first.kind == OperandKind::reg &&
         instruction.first.reg == Reg::rcx && instruction.second.kind == OperandKind::imm;
}

bool is_xor_ecx_ecx(const Instruction& instruction) {
  return instruction.op == Op::xor_ && instruction.first.kind == OperandKind::reg &&
         instruction.second.kind == OperandKind::reg && instruction.first.reg == Reg::rcx &&
         instruction.second.reg == Reg::rcx && instruction.first.width == 32;
}

bool is_relative_jump(const Instruction& instruction) {
  return (instruction.op == Op::jmp || instruction.op == Op::jcc) &&
         instruction.first.kind == OperandKind::branch;
}

}  // namespace

std::expected<RibbonEnabledFacts, std::string> read_ribbon_enabled_facts(std::uintptr_t address) {
  auto opened = open_image_at("oart.dll", address);
  if (!opened) return std::unexpected(opened.error());
  auto code = function_code(opened->image, opened->rva);
  if (!code) return std::unexpected(code.error());

  std::optional<std::uint32_t> property, proxy, vtable;
  std::optional<std::uint64_t> slot;
  bool cleared_ecx = false;
  for (const Instruction& instruction : decode_run(*code, address)) {
    if (!property && is_cmp_edx_imm32(instruction)) {
      property = static_cast<std::uint32_t>(instruction.second.value);
    }
    if (!proxy && is_add_rcx_imm32(instruction)) {
      proxy = static_cast<std::uint32_t>(instruction.second.value);
    }
    if (!vtable && is_load(instruction) && instruction.second.base == instruction.first.reg &&
        instruction.second.displacement != 0) {
      vtable = static_cast<std::uint32_t>(instruction.second.displacement);
    }
    if (cleared_ecx && !slot && (instruction.op == Op::call || instruction.op == Op::jmp) &&
        instruction.first.kind == OperandKind::mem && instruction.first.base == Reg::rip) {
      slot = instruction.address_32 ? (instruction.first.value & 0xFFFFFFFFu)
                                    : instruction.first.value;
    }
    if (is_xor_ecx_ecx(instruction)) cleared_ecx = true;
  }
  if (!property) return std::unexpected(std::string("no cmp edx, imm32 (the Enabled property)"));
  if (!proxy) return std::unexpected(std::string("no add rcx, imm32 (the proxy's offset)"));
  if (!vtable) return std::unexpected(std::string("no vtable call (the proxy's FEnabled)"));
  if (!slot) {
    return std::unexpected(std::string("no import called after xor ecx, ecx (the false set)"));
  }

  // The slot is read through the image's checked view: an address outside it reads nothing.
  const LoadedImage& image = opened->image;
  std::uint64_t setter = 0;
  if (*slot >= image.base && *slot - image.base < image.image_size) {
    auto bytes = image_bytes_at(image, static_cast<std::uint32_t>(*slot - image.base), 8);
    if (bytes.size() == 8) std::memcpy(&setter, bytes.data(), 8);
  }
  if (setter == 0) return std::unexpected(std::string("its setter's import isn't bound"));
  return RibbonEnabledFacts{static_cast<std::uintptr_t>(setter), *proxy, *vtable, *property};
}

std::optional<std::uint32_t> find_control_offset(std::span<const std::uint8_t> code,
                                                 std::uint64_t address) {
  std::vector<Instruction> run = decode_run(code, address);
  for (std::size_t k = 0; k + 5 <= run.size(); ++k) {
    const Instruction& load = run[k];
    if (!is_load(load) || load.first.reg != Reg::rcx) continue;
    Reg base = load.second.base;
    if (base == Reg::none || base == Reg::rcx || base == Reg::rsp || base == Reg::rbp ||
        base == Reg::rip || base == Reg::other) {
      continue;
    }
    std::int64_t displacement = load.second.displacement;
    if (displacement < 1 || displacement > 4095) continue;
    const Instruction& test = run[k + 1];
    if (test.op != Op::test || test.first.reg != Reg::rcx || test.second.reg != Reg::rcx ||
        test.first.kind != OperandKind::reg || test.second.kind != OperandKind::reg ||
        test.first.width != 64) {
      continue;
    }
    if (run[k + 2].op != Op::jcc) continue;
    if (!is_load_of(run[k + 3], Reg::rax, Reg::rcx, 0)) continue;
    for (std::size_t j = k + 4; j <= k + 6 && j < run.size(); ++j) {
      if (is_load_of(run[j], Reg::rax, Reg::rax, 0x28)) {
        return static_cast<std::uint32_t>(displacement);
      }
    }
  }
  return std::nullopt;
}

std::expected<std::uint32_t, std::string> read_adapter_control_offset(std::uintptr_t address) {
  auto opened = open_image_at("Mso98Win32Client.dll", address);
  if (!opened) return std::unexpected(opened.error());
  auto code = function_code(opened->image, opened->rva);
  if (!code) return std::unexpected(code.error());
  if (auto offset = find_control_offset(*code, address)) return *offset;

  const LoadedImage& image = opened->image;
  for (const Instruction& instruction : decode_run(*code, address)) {
    if (!is_relative_jump(instruction)) continue;
    std::uint64_t target = instruction.first.value;
    bool inside = target >= address && target - address < code->size();
    if (inside || target < image.base || target - image.base >= (std::uint64_t(1) << 32)) continue;
    auto bytes = image_bytes_at(image, static_cast<std::uint32_t>(target - image.base), 64);
    if (auto offset = find_control_offset(bytes, target)) return *offset;
  }
  return std::unexpected(
      std::string("no property passed on to its control (mov rcx, [this+disp]; test rcx, rcx; jcc; "
                  "mov rax, [rcx]; .. mov rax, [rax+0x28])"));
}

}  // namespace corvella::hooks
