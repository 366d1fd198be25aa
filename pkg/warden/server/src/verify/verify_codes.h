// Result codes of a TA query: verify_ta's and package_query_ta's.
#pragma once

enum Verify_result : int {
    VERIFY_OK = 0,
    VERIFY_SYSTEM_STATE = 6,  // no core, or the RPMB state forbids this TA
    VERIFY_BLACKLISTED = 7,
    VERIFY_NOT_WHITELISTED = 8,
    VERIFY_CERT_NOT_FOUND = 9,
    VERIFY_CERT_REFUSED = 10,  // the hash rule, or a per-TA certificate of another TA
    VERIFY_ISSUER_UNTRUSTED = 11,
    VERIFY_TA_NOT_INSTALLED = 12,  // also: the image file cannot be read
    VERIFY_IMAGE_INVALID = 13,     // trailer, or the context's UUID or name
    VERIFY_IMAGE_TYPE = 14,        // type hash or protocol
    VERIFY_SIGNATURE = 15,
    VERIFY_ANTI_ROLLBACK = 16,
    VERIFY_INTERNAL = 9999,
};

// Results of the checks of one verification context.
enum Verify_step : int {
    STEP_OK = 0,
    STEP_TYPE_HASH = 1,  // the type hash is not the UUID's
    STEP_NO_MEMORY = 2,
    STEP_INVALID = 3,  // the trailer was refused
    STEP_PROTOCOL = 4,
    STEP_LISTED = 6,
    STEP_NOT_LISTED = 7,
    STEP_NO_CERT = 8,
    STEP_UNTRUSTED = 9,
    STEP_CERT_KIND = 11,
    STEP_SIGNATURE = 12,
    STEP_NO_STORED_COUNTER = 13,
    STEP_NO_IMAGE_COUNTER = 14,
    STEP_COUNTER = 15,  // below the stored counter, or the raise was not committed
    STEP_DIGEST = 2000,
};
