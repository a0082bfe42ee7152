// The hook-target search's view of x86-64 instructions, decoded by Zydis.
#include <Zydis/Zydis.h>

#include "hook_targets/decoder.h"

namespace corvella::hooks {
namespace {

const ZydisDecoder& long_mode_decoder() {
  static const ZydisDecoder decoder = [] {
    ZydisDecoder made;
    ZydisDecoderInit(&made, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    return made;
  }();
  return decoder;
}

Reg full_register(ZydisRegister reg) {
  if (reg == ZYDIS_REGISTER_NONE) return Reg::none;
  if (reg == ZYDIS_REGISTER_RIP || reg == ZYDIS_REGISTER_EIP) return Reg::rip;
  switch (ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, reg)) {
    case ZYDIS_REGISTER_RAX:
      return Reg::rax;
    case ZYDIS_REGISTER_RCX:
      return Reg::rcx;
    case ZYDIS_REGISTER_RDX:
      return Reg::rdx;
    case ZYDIS_REGISTER_RBX:
      return Reg::rbx;
    case ZYDIS_REGISTER_RSP:
      return Reg::rsp;
    case ZYDIS_REGISTER_RBP:
      return Reg::rbp;
    case ZYDIS_REGISTER_RSI:
      return Reg::rsi;
    case ZYDIS_REGISTER_RDI:
      return Reg::rdi;
    case ZYDIS_REGISTER_R8:
      return Reg::r8;
    case ZYDIS_REGISTER_R9:
      return Reg::r9;
    case ZYDIS_REGISTER_R10:
      return Reg::r10;
    case ZYDIS_REGISTER_R11:
      return Reg::r11;
    case ZYDIS_REGISTER_R12:
      return Reg::r12;
    case ZYDIS_REGISTER_R13:
      return Reg::r13;
    case ZYDIS_REGISTER_R14:
      return Reg::r14;
    case ZYDIS_REGISTER_R15:
      return Reg::r15;
    default:
      return Reg::other;
  }
}

Op classify(const ZydisDecodedInstruction& decoded) {
  switch (decoded.mnemonic) {
    case ZYDIS_MNEMONIC_MOV:
      return Op::mov;
    case ZYDIS_MNEMONIC_CMP:
      return Op::cmp;
    case ZYDIS_MNEMONIC_ADD:
      return Op::add;
    case ZYDIS_MNEMONIC_XOR:
      return Op::xor_;
    case ZYDIS_MNEMONIC_TEST:
      return Op::test;
    case ZYDIS_MNEMONIC_PUSH:
      return Op::push;
    case ZYDIS_MNEMONIC_CALL:
      return Op::call;
    case ZYDIS_MNEMONIC_JMP:
      return Op::jmp;
    case ZYDIS_MNEMONIC_RET:
      return Op::ret;
    case ZYDIS_MNEMONIC_INT3:
      return Op::int3;
    default:
      break;
  }
  if (decoded.meta.category == ZYDIS_CATEGORY_COND_BR) return Op::jcc;
  return Op::other;
}

Operand convert(const ZydisDecodedInstruction& decoded, const ZydisDecodedOperand& operand,
                std::uint64_t address) {
  Operand out;
  out.width = static_cast<std::uint8_t>(operand.size);
  switch (operand.type) {
    case ZYDIS_OPERAND_TYPE_REGISTER:
      out.kind = OperandKind::reg;
      out.reg = full_register(operand.reg.value);
      break;
    case ZYDIS_OPERAND_TYPE_MEMORY: {
      out.kind = OperandKind::mem;
      out.base = full_register(operand.mem.base);
      out.index = full_register(operand.mem.index);
      out.displacement = operand.mem.disp.has_displacement ? operand.mem.disp.value : 0;
      if (out.base == Reg::rip) {
        ZyanU64 absolute = 0;
        if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&decoded, &operand, address, &absolute))) {
          out.value = absolute;
        }
      }
      break;
    }
    case ZYDIS_OPERAND_TYPE_IMMEDIATE:
      if (operand.imm.is_relative) {
        out.kind = OperandKind::branch;
        ZyanU64 absolute = 0;
        if (ZYAN_SUCCESS(ZydisCalcAbsoluteAddress(&decoded, &operand, address, &absolute))) {
          out.value = absolute;
        }
      } else {
        out.kind = OperandKind::imm;
        out.value = operand.imm.value.u;
      }
      break;
    default:
      break;
  }
  return out;
}

}  // namespace

std::optional<Instruction> decode_instruction(std::span<const std::uint8_t> bytes,
                                              std::uint64_t address) {
  if (bytes.empty()) return std::nullopt;
  ZydisDecodedInstruction decoded;
  ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&long_mode_decoder(), bytes.data(), bytes.size(),
                                           &decoded, operands))) {
    return std::nullopt;
  }
  Instruction out;
  out.address = address;
  out.length = decoded.length;
  out.op = classify(decoded);
  out.opcode = decoded.opcode;
  out.modrm_reg = (decoded.attributes & ZYDIS_ATTRIB_HAS_MODRM) ? decoded.raw.modrm.reg : 0;
  out.rex_w = (decoded.attributes & ZYDIS_ATTRIB_HAS_REX) && decoded.raw.rex.W;
  out.address_32 = decoded.address_width == 32;
  out.operand_count = decoded.operand_count_visible;
  if (decoded.operand_count_visible > 0) out.first = convert(decoded, operands[0], address);
  if (decoded.operand_count_visible > 1) out.second = convert(decoded, operands[1], address);
  return out;
}

std::vector<Instruction> decode_run(std::span<const std::uint8_t> bytes, std::uint64_t address,
                                    std::size_t limit) {
  std::vector<Instruction> run;
  std::size_t at = 0;
  while (at < bytes.size() && run.size() < limit) {
    auto instruction = decode_instruction(bytes.subspan(at), address + at);
    if (!instruction || instruction->op == Op::int3) break;
    at += instruction->length;
    run.push_back(*instruction);
  }
  return run;
}

}  // namespace corvella::hooks
