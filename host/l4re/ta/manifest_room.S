/* Room for a TA's manifest: a note of 512 bytes in a program header of its
 * own (its alignment keeps it apart from the other notes). The TA image
 * tool writes the manifest into it and makes its program header the
 * platform's auxiliary segment. */
    .section .note.vk_ta_manifest,"a",%note
    .balign 8
    .long 5          /* name size */
    .long 492        /* descriptor size */
    .long 1          /* type */
    .asciz "VKTA"
    .balign 4
    .skip 492
    .section .note.GNU-stack,"",%progbits
