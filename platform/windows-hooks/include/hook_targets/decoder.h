// One x86-64 instruction at a time, as the hook-target search needs it: its length, mnemonic
// class, form, and its first two operands with their registers and memory addressing. Branch
// targets and RIP-relative memory are absolute addresses when the start address is the
// instruction's real address. The decoder behind it is Zydis; nothing of it shows here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace corvella::hooks {

// The registers the search tells apart; `other` for every one it does not.
enum class Reg : std::uint8_t {
  none,
  rax,
  rcx,
  rdx,
  rbx,
  rsp,
  rbp,
  rsi,
  rdi,
  r8,
  r9,
  r10,
  r11,
  r12,
  r13,
  r14,
  r15,
  rip,
  other,
};

// What the search asks of an instruction's mnemonic.
enum class Op : std::uint8_t {
  other,
  mov,
  cmp,
  add,
  xor_,
  test,
  push,
  call,
  jmp,
  jcc,  // any conditional jump (jrcxz and loop included)
  ret,
  int3,
};

enum class OperandKind : std::uint8_t { none, reg, mem, imm, branch };

struct Operand {
  OperandKind kind = OperandKind::none;
  Reg reg = Reg::none;     // a register operand's full 64-bit register
  std::uint8_t width = 0;  // operand size in bits
  Reg base = Reg::none;    // memory: base register (rip for RIP/EIP-relative)
  Reg index = Reg::none;   // memory: index register
  std::int64_t displacement = 0;
  std::uint64_t value = 0;  // immediate; branch target; RIP-relative absolute address
};

struct Instruction {
  std::uint64_t address = 0;
  std::uint8_t length = 0;
  Op op = Op::other;
  std::uint16_t opcode = 0;    // the primary opcode byte
  std::uint8_t modrm_reg = 0;  // the ModRM reg field (the /digit), when there is a ModRM
  bool rex_w = false;
  bool address_32 = false;         // 67 prefix: EIP-relative and 32-bit addresses
  std::uint8_t operand_count = 0;  // visible operands
  Operand first;
  Operand second;
};

// Decodes one instruction in 64-bit mode from the start of `bytes`, at `address`; none when
// the bytes do not hold a whole valid instruction.
std::optional<Instruction> decode_instruction(std::span<const std::uint8_t> bytes,
                                              std::uint64_t address);

// Decodes instructions one after another until the bytes end, one cannot be decoded, an int3 is
// met (not included) or `limit` instructions are taken.
std::vector<Instruction> decode_run(std::span<const std::uint8_t> bytes, std::uint64_t address,
                                    std::size_t limit = SIZE_MAX);

}  // namespace corvella::hooks
