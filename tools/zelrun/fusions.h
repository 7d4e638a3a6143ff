// The fused ops, each declared once, as its parts: the original
// instructions it stands for, how its operands come from theirs, what must
// hold besides, and what it runs.  The op's kind (xcode.h), its pattern
// (translate.cpp matches the rows in this order, the first that fits wins)
// and its handler (fastloop.cpp) are all expanded from the row, so adding a
// fusion is adding a row here.
//
//   X(NAME, (PARTS), (A, B, C), GUARD, (BODY))  one op
//   XL(NAME, ...)  one op per load width, NAME_I8 .. NAME_D (body: kW, an Ld)
//   XS(NAME, ...)  one op per store width, NAME_8 .. NAME_D (body: kSt, an St)
//   XC(NAME, ...)  one op per relation, NAME_NE .. NAME_LEU (body: kR, a Rel)
//   XT(WHICH)      where the fusions made from semantics.h's tables are tried
//                  (K_BINOPS: push K; NAME; DOUBLES: push.dbl K or ldf.d; NAME)
//
// PARTS, each one instruction unless said otherwise; what a part captures
// is numbered in order (0, 1, ...) across the row:
//   LDFW, STFW, LDFD, STFD  ldf/ldfx, stf/stfx of a word or double: the offset
//   PUSHK       a word constant (push.s8 .. push.w32, push.zero): the value
//   PUSHDBL     push.dbl: its low word, its high word
//   SCALE       mulk k, or push K; mul (two): the factor
//   OPTSCALE    the same or nothing (then the factor 1)
//   ADDK        addk or subk: the signed amount
//   LOAD        ldi/ldo/ldox: the width, the displacement
//   LOAD0       the same with no displacement: the width
//   STORE       sti/stfar: the width
//   COND        jne .. jleu: the relation (the op's target is c)
//   JZ, JNZ, JMP  the branch (the op's target is c)
//   CALLF       call of a function of the program: its index, its words
//   SWITCHD, SWITCHS  switch.dense, switch.sparse: the table, the operand's code index
//   CVTLD, CVTDL  cvt from long to double, from double to long
//   INCF, LDINCF  the offset, the step
//   DATAADDR    the address; FRAMEADDR: the offset
//   OP(name)    that instruction, nothing captured
// OPERANDS: CAP(i) capture i, PACK(i, j) capture i's low 16 bits and
// capture j above them, ZERO.
// GUARD: NONE; NOT_D (no double width); NONZERO_K (capture 0 is not 0);
// SAME_SLOT (captures 0 and 1 equal); ADDR2 (captures 1 and 3 fit 16 bits
// signed, capture 4 is the width's size).
//
// BODY is the op in the translated loop's terms (fastloop.cpp): F(x) the
// frame slot, SETF, W(sp) the top, UA UB UC the operands, PUSHW, NEXT,
// JUMP, and the width-generic PUSH_LOADED, PUSH_VALUE_AT, TOP_LOADED (the
// address's words popped first), STORE_TO (the address's bytes above the
// value); every
// check comes before the first write.
#pragma once

// A parenthesised part of a row, its parentheses taken off.
#define ZEL_UNPAREN(...) __VA_ARGS__

// clang-format off
#define ZEL_FUSIONS(X, XL, XS, XC, XT) \
  /* A constant stored into an element indexed by a slot: st(F(int16 a) + F(a >> 16) * c, b) */ \
  XS(K_F_FK_ST, (PUSHK, LDFW, LDFW, OPTSCALE, OP(ADD), STORE), (PACK(1, 2), CAP(0), CAP(3)), NOT_D, ( \
    if constexpr (kSt == St::D) { goto deopt; } else { \
      uint32_t a_ = F(static_cast<int16_t>(pc->a & 0xFFFF)) + F(pc->a >> 16) * UC; \
      WRITABLE(a_, stSize(kSt)) \
      storeWord(JW(mem + a_, stSize(kSt)), kSt, UB); \
      NEXT; \
    })) \
  /* push the double of F(a) */ \
  X(F_CVT_LD, (LDFW, CVTLD), (CAP(0), ZERO, ZERO), NONE, ( \
    double d = cvtWordDouble(F(pc->a), TY_LONG); \
    sp -= 8; \
    putLeDouble(JW(mem + sp, 8), d); \
    NEXT;)) \
  /* F(a) rel F(b): jump to c */ \
  XC(F_F_J, (LDFW, LDFW, COND), (CAP(0), CAP(1), ZERO), NONE, ( \
    if (relHolds(kR, F(pc->a), F(pc->b))) JUMP(pc->c); \
    NEXT;)) \
  /* push ld(F(a) + F(b) * c) */ \
  XL(F_FK_LD, (LDFW, LDFW, OPTSCALE, OP(ADD), LOAD0), (CAP(0), CAP(1), CAP(2)), NONE, ( \
    PUSH_LOADED(F(pc->a) + F(pc->b) * UC))) \
  /* v -> : st(F(a) + F(b) * c, v) */ \
  XS(F_FK_ST, (LDFW, LDFW, OPTSCALE, OP(ADD), STORE), (CAP(0), CAP(1), CAP(2)), NONE, ( \
    STORE_TO(F(pc->a) + F(pc->b) * UC, 0))) \
  /* a loop's step by a slot and its jump back (k += i in a for loop's */ \
  /* head): F(b) = F(int16 a) + F(a >> 16), jump to c */ \
  X(F_F_ADD_STF_JMP, (LDFW, LDFW, OP(ADD), STFW, JMP), (PACK(0, 1), CAP(2), ZERO), NONE, ( \
    SETF(pc->b, F(static_cast<int16_t>(pc->a & 0xFFFF)) + F(pc->a >> 16)); \
    JUMP(pc->c);)) \
  /* F(c) = F(a) + F(b) */ \
  X(F_F_ADD_STF, (LDFW, LDFW, OP(ADD), STFW), (CAP(0), CAP(1), CAP(2)), NONE, ( \
    SETF(pc->c, F(pc->a) + F(pc->b)); \
    NEXT;)) \
  /* push F(a) + F(b) * c */ \
  X(F_FK, (LDFW, LDFW, OPTSCALE, OP(ADD)), (CAP(0), CAP(1), CAP(2)), NONE, ( \
    PUSHW(F(pc->a) + F(pc->b) * UC);)) \
  /* the switch of the word in slot c (table a, operand at b): see SWITCH_OP */ \
  X(F_SWITCH_DENSE, (LDFW, SWITCHD), (CAP(1), CAP(2), CAP(0)), NONE, (SWITCH_OP(true, true))) \
  X(F_SWITCH_SPARSE, (LDFW, SWITCHS), (CAP(1), CAP(2), CAP(0)), NONE, (SWITCH_OP(true, false))) \
  /* F(a) rel b: jump to c */ \
  XC(F_K_J, (LDFW, PUSHK, COND), (CAP(0), CAP(1), ZERO), NONE, ( \
    if (relHolds(kR, F(pc->a), UB)) JUMP(pc->c); \
    NEXT;)) \
  /* T = ld(T + F(a) * b) */ \
  XL(ADD_FK_LD, (LDFW, OPTSCALE, OP(ADD), LOAD0), (CAP(0), CAP(1), ZERO), NONE, ( \
    TOP_LOADED(W(sp) + F(pc->a) * UB, 0))) \
  /* v T -> : st(T + F(a) * b, v) */ \
  XS(ADD_FK_ST, (LDFW, OPTSCALE, OP(ADD), STORE), (CAP(0), CAP(1), ZERO), NONE, ( \
    STORE_TO(W(sp) + F(pc->a) * UB, 4))) \
  /* T += F(a) * b */ \
  X(ADD_FK, (LDFW, OPTSCALE, OP(ADD)), (CAP(0), CAP(1), ZERO), NONE, ( \
    putLe32(JW(mem + sp, 4), W(sp) + F(pc->a) * UB); \
    NEXT;)) \
  /* an argument computed from a slot, and the call: push F(a) + int16 b, */ \
  /* call function c with b >> 16 words; the argument goes below the stack */ \
  /* pointer, which moves only once the call is sure to go ahead */ \
  X(F_ADDK_CALL, (LDFW, ADDK, CALLF), (CAP(0), PACK(1, 3), CAP(2)), NONE, ( \
    callee = UC; \
    words = UB >> 16; \
    argSp = sp - 4; \
    putLe32(JW(mem + argSp, 4), F(pc->a) + static_cast<uint32_t>(static_cast<int16_t>(UB & 0xFFFF))); \
    goto enter;)) \
  /* F(c) = F(a) + b */ \
  X(F_ADDK_STF, (LDFW, ADDK, STFW), (CAP(0), CAP(1), CAP(2)), NONE, ( \
    SETF(pc->c, F(pc->a) + UB); \
    NEXT;)) \
  /* push F(a) + b */ \
  X(F_ADDK, (LDFW, ADDK), (CAP(0), CAP(1), ZERO), NONE, (PUSHW(F(pc->a) + UB);)) \
  /* test F(a), target c */ \
  X(F_JZ, (LDFW, JZ), (CAP(0), ZERO, ZERO), NONE, ( \
    if (F(pc->a) == 0) JUMP(pc->c); \
    NEXT;)) \
  X(F_JNZ, (LDFW, JNZ), (CAP(0), ZERO, ZERO), NONE, ( \
    if (F(pc->a) != 0) JUMP(pc->c); \
    NEXT;)) \
  /* two words through pointers in slots, compared (a comparison function): */ \
  /* *F(a) rel *F(b), target c */ \
  XC(LDW2_J, (LDFW, OP(LDI_W), LDFW, OP(LDI_W), COND), (CAP(0), CAP(1), ZERO), NONE, ( \
    uint32_t p_ = F(pc->a); \
    READABLE(p_, 4) \
    uint32_t q_ = F(pc->b); \
    READABLE(q_, 4) \
    if (relHolds(kR, W(p_), W(q_))) JUMP(pc->c); \
    NEXT;)) \
  /* a test of what a slot points to (a string loop's *p, p->next): jump to */ \
  /* c when ld(F(a) + b) is 0, or is not */ \
  XL(F_LD_JZ, (LDFW, LOAD, JZ), (CAP(0), CAP(1), ZERO), NOT_D, ( \
    if constexpr (kW == Ld::D) { goto deopt; } else { \
      uint32_t a_ = F(pc->a) + UB; \
      READABLE(a_, ldSize(kW)) \
      if (loadWord(mem + a_, kW) == 0) JUMP(pc->c); \
      NEXT; \
    })) \
  XL(F_LD_JNZ, (LDFW, LOAD, JNZ), (CAP(0), CAP(1), ZERO), NOT_D, ( \
    if constexpr (kW == Ld::D) { goto deopt; } else { \
      uint32_t a_ = F(pc->a) + UB; \
      READABLE(a_, ldSize(kW)) \
      if (loadWord(mem + a_, kW) != 0) JUMP(pc->c); \
      NEXT; \
    })) \
  /* push ld(F(a) + b) */ \
  XL(F_LD, (LDFW, LOAD), (CAP(0), CAP(1), ZERO), NONE, (PUSH_LOADED(F(pc->a) + UB))) \
  /* v -> st(F(a), v): a store through a pointer in a slot (p->next = q) */ \
  XS(F_ST, (LDFW, STORE), (CAP(0), ZERO, ZERO), NONE, (STORE_TO(F(pc->a), 0))) \
  /* F(b) = F(a) */ \
  X(F_STF, (LDFW, STFW), (CAP(0), CAP(1), ZERO), NONE, ( \
    SETF(pc->b, F(pc->a)); \
    NEXT;)) \
  X(F_RET_W, (LDFW, OP(RET_W)), (CAP(0), ZERO, ZERO), NONE, ( \
    result = F(pc->a); \
    goto leave;)) \
  /* F(b) = a */ \
  X(K_STF, (PUSHK, STFW), (CAP(0), CAP(1), ZERO), NONE, ( \
    SETF(pc->b, UA); \
    NEXT;)) \
  X(K_RET_W, (PUSHK, OP(RET_W)), (CAP(0), ZERO, ZERO), NONE, ( \
    result = UA; \
    goto leave;)) \
  /* x -> : x rel b, target c */ \
  XC(K_J, (PUSHK, COND), (ZERO, CAP(0), ZERO), NONE, ( \
    uint32_t x = W(sp); \
    sp += 4; \
    if (relHolds(kR, x, UB)) JUMP(pc->c); \
    NEXT;)) \
  XT(K_BINOPS) \
  /* push the long of the double in the slot at a */ \
  X(FD_CVT_DL, (LDFD, CVTDL), (CAP(0), ZERO, ZERO), NONE, ( \
    PUSHW(cvtDoubleWord(getLeDouble(mem + (fp + UA)), TY_LONG));)) \
  XT(DOUBLES) \
  /* *p++: push ld(F(a)); F(a) += b */ \
  XL(LDINCF_LD, (LDINCF, LOAD0), (CAP(0), CAP(1), ZERO), NONE, ( \
    uint32_t a_ = F(pc->a); \
    READABLE(a_, ldSize(kW)) \
    SETF(pc->a, a_ + UB); \
    PUSH_VALUE_AT(a_))) \
  /* F(a) = the long of the double on top */ \
  X(CVT_DL_STF, (CVTDL, STFW), (CAP(0), ZERO, ZERO), NONE, ( \
    uint32_t w = cvtDoubleWord(getLeDouble(mem + sp), TY_LONG); \
    sp += 8; \
    SETF(pc->a, w); \
    NEXT;)) \
  /* a store into a slot and the reload of the same slot: F(a) = T, which stays */ \
  X(STF_KEEP, (STFW, LDFW), (CAP(0), ZERO, ZERO), SAME_SLOT, ( \
    SETF(pc->a, W(sp)); \
    NEXT;)) \
  /* a scaled index added to an address below it: x y -> ld(x + y * a), */ \
  /* v x y -> st(x + y * a, v), x y -> x + y * a */ \
  XL(IDX_LD, (SCALE, OP(ADD), LOAD0), (CAP(0), ZERO, ZERO), NONE, ( \
    TOP_LOADED(W(sp + 4) + W(sp) * UA, 4))) \
  XS(IDX_ST, (SCALE, OP(ADD), STORE), (CAP(0), ZERO, ZERO), NONE, ( \
    STORE_TO(W(sp + 4) + W(sp) * UA, 8))) \
  X(IDX, (SCALE, OP(ADD)), (CAP(0), ZERO, ZERO), NONE, ( \
    uint32_t y = W(sp), x = W(sp + 4); \
    sp += 4; \
    putLe32(JW(mem + sp, 4), x + y * UA); \
    NEXT;)) \
  /* return T + the result word; T += the result word; F(a) = the result word */ \
  X(RESULT_ADD_RET_W, (OP(RESULT_W), OP(ADD), OP(RET_W)), (ZERO, ZERO, ZERO), NONE, ( \
    result = W(sp) + static_cast<uint32_t>(result); \
    goto leave;)) \
  X(RESULT_ADD, (OP(RESULT_W), OP(ADD)), (ZERO, ZERO, ZERO), NONE, ( \
    putLe32(JW(mem + sp, 4), W(sp) + static_cast<uint32_t>(result)); \
    NEXT;)) \
  X(RESULT_STF, (OP(RESULT_W), STFW), (CAP(0), ZERO, ZERO), NONE, ( \
    SETF(pc->a, static_cast<uint32_t>(result)); \
    NEXT;)) \
  /* return x + y */ \
  X(ADD_RET_W, (OP(ADD), OP(RET_W)), (ZERO, ZERO, ZERO), NONE, ( \
    result = W(sp) + W(sp + 4); \
    goto leave;)) \
  /* the sum of two doubles into the frame slot at a */ \
  X(ADD_D_STF, (OP(ADD_D), STFD), (CAP(0), ZERO, ZERO), NONE, ( \
    double y = getLeDouble(mem + sp), x = getLeDouble(mem + sp + 8); \
    putLeDouble(JW(mem + (fp + UA), 8), dbinop_ADD_D(x, y)); \
    sp += 16; \
    NEXT;)) \
  /* a loop's increment and jump back: F(a) += b, jump to c */ \
  X(INCF_JMP, (INCF, JMP), (CAP(0), CAP(1), ZERO), NONE, ( \
    SETF(pc->a, F(pc->a) + UB); \
    JUMP(pc->c);)) \
  /* a two-dimensional subscript of a module array, the row then the */ \
  /* element scaled by its own size: push ld(a + F(int16 b) * c + F(b >> 16) * size) */ \
  XL(ADDR2_LD, (DATAADDR, LDFW, OPTSCALE, OP(ADD), LDFW, OPTSCALE, OP(ADD), LOAD0), (CAP(0), PACK(1, 3), CAP(2)), \
     ADDR2, (PUSH_LOADED(UA + F(static_cast<int16_t>(UB & 0xFFFF)) * UC + F(static_cast<int16_t>(UB >> 16)) * ldSize(kW)))) \
  /* push ld(a + F(b) * c); push a + F(b) * c; push fp + a + F(b) * c */ \
  XL(ADDR_FK_LD, (DATAADDR, LDFW, OPTSCALE, OP(ADD), LOAD0), (CAP(0), CAP(1), CAP(2)), NONE, ( \
    PUSH_LOADED(UA + F(pc->b) * UC))) \
  X(ADDR_FK, (DATAADDR, LDFW, OPTSCALE, OP(ADD)), (CAP(0), CAP(1), CAP(2)), NONE, (PUSHW(UA + F(pc->b) * UC);)) \
  X(FADDR_FK, (FRAMEADDR, LDFW, OPTSCALE, OP(ADD)), (CAP(0), CAP(1), CAP(2)), NONE, (PUSHW(fp + UA + F(pc->b) * UC);))
// clang-format on
