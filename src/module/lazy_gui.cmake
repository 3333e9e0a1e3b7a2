# Writes the module's lazy stubs for the drawing and X11 libraries
# (lazy_gui_symbols.txt) as x86-64 assembly: each function jumps through its
# slot, and each slot starts at an entry that saves the argument registers,
# has lazy_gui.cpp open the libraries and fill every slot, then jumps on.
function(orvane_write_lazy_gui_stubs list out)
  file(STRINGS ${list} lines REGEX "^[^#]")
  set(libraries "")
  set(stubs "")
  set(slots "")
  set(names "")
  set(name_table "")
  set(library_of "")
  set(index 0)
  foreach(line ${lines})
    string(REGEX MATCH "^([^ ]+) +([^ ]+)$" whole "${line}")
    if(NOT whole)
      message(FATAL_ERROR "${list}: not a library and a symbol: ${line}")
    endif()
    set(library ${CMAKE_MATCH_1})
    set(symbol ${CMAKE_MATCH_2})
    list(FIND libraries ${library} at)
    if(at EQUAL -1)
      list(LENGTH libraries at)
      list(APPEND libraries ${library})
    endif()
    math(EXPR offset "${index} * 8")
    string(APPEND stubs
      "  .globl ${symbol}\n  .hidden ${symbol}\n  .type ${symbol}, @function\n${symbol}:\n"
      "  jmp *orvane_lazy_gui_slots+${offset}(%rip)\n  .size ${symbol}, .-${symbol}\n"
      ".Lresolve${index}:\n  pushq $${index}\n  jmp .Lresolve_common\n")
    string(APPEND slots "  .quad .Lresolve${index}\n")
    string(APPEND names ".Lname${index}: .asciz \"${symbol}\"\n")
    string(APPEND name_table "  .quad .Lname${index}\n")
    string(APPEND library_of "  .long ${at}\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(library_names "")
  set(library_table "")
  set(at 0)
  foreach(library ${libraries})
    string(APPEND library_names ".Llibrary${at}: .asciz \"${library}\"\n")
    string(APPEND library_table "  .quad .Llibrary${at}\n")
    math(EXPR at "${at} + 1")
  endforeach()
  list(LENGTH libraries library_count)
  file(WRITE ${out}.tmp
"# Written by lazy_gui.cmake from lazy_gui_symbols.txt.
  .text
${stubs}
# Entered with the slot's index pushed above the caller's return address.
.Lresolve_common:
  pushq %rdi
  pushq %rsi
  pushq %rdx
  pushq %rcx
  pushq %r8
  pushq %r9
  pushq %rax
  subq $136, %rsp
  movdqu %xmm0, 0(%rsp)
  movdqu %xmm1, 16(%rsp)
  movdqu %xmm2, 32(%rsp)
  movdqu %xmm3, 48(%rsp)
  movdqu %xmm4, 64(%rsp)
  movdqu %xmm5, 80(%rsp)
  movdqu %xmm6, 96(%rsp)
  movdqu %xmm7, 112(%rsp)
  call orvane_lazy_gui_resolve
  movdqu 0(%rsp), %xmm0
  movdqu 16(%rsp), %xmm1
  movdqu 32(%rsp), %xmm2
  movdqu 48(%rsp), %xmm3
  movdqu 64(%rsp), %xmm4
  movdqu 80(%rsp), %xmm5
  movdqu 96(%rsp), %xmm6
  movdqu 112(%rsp), %xmm7
  addq $136, %rsp
  popq %rax
  popq %r9
  popq %r8
  popq %rcx
  popq %rdx
  popq %rsi
  popq %rdi
  popq %r11
  leaq orvane_lazy_gui_slots(%rip), %r10
  jmp *(%r10,%r11,8)

  .data
  .balign 8
  .globl orvane_lazy_gui_slots
  .hidden orvane_lazy_gui_slots
orvane_lazy_gui_slots:
${slots}
  .section .rodata
${names}${library_names}
  .balign 4
  .globl orvane_lazy_gui_library_of
  .hidden orvane_lazy_gui_library_of
orvane_lazy_gui_library_of:
${library_of}
  .globl orvane_lazy_gui_count
  .hidden orvane_lazy_gui_count
orvane_lazy_gui_count:
  .long ${index}
  .globl orvane_lazy_gui_library_count
  .hidden orvane_lazy_gui_library_count
orvane_lazy_gui_library_count:
  .long ${library_count}

  .section .data.rel.ro
  .balign 8
  .globl orvane_lazy_gui_names
  .hidden orvane_lazy_gui_names
orvane_lazy_gui_names:
${name_table}
  .globl orvane_lazy_gui_libraries
  .hidden orvane_lazy_gui_libraries
orvane_lazy_gui_libraries:
${library_table}
  .section .note.GNU-stack,\"\",@progbits
")
  # Rewritten only when it changes, so that a configure run rebuilds nothing.
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.tmp)
endfunction()
