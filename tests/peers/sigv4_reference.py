#!/usr/bin/python3
"""AWS signature version 4, computed independently of libcurl, for comparing with a captured request.

Follows AWS's published steps: canonical request, string to sign, derived signing key, HMAC-SHA256.
Usage: sigv4_reference.py METHOD PATH QUERY REGION ACCESS_KEY DATE PAYLOAD_FILE HEADER...
  PATH and QUERY as sent (already percent-encoded, QUERY in canonical order, "" for none); each HEADER
  "name:value" is signed; the secret key is read from standard input. Prints the Authorization header's value.
--self-test checks the implementation against the example of AWS's documentation and prints "OK".
"""
import hashlib
import hmac
import sys


def hmac_sha256(key, text):
    return hmac.new(key, text.encode(), hashlib.sha256).digest()


def authorization(method, path, query, region, access_key, secret_key, date, payload_hash, headers):
    names = sorted(name.lower() for name in headers)
    values = {name.lower(): value.strip() for name, value in headers.items()}
    canonical_headers = "".join(f"{name}:{values[name]}\n" for name in names)
    signed = ";".join(names)
    canonical = "\n".join([method, path, query, canonical_headers, signed, payload_hash])
    scope = f"{date[:8]}/{region}/s3/aws4_request"
    to_sign = "\n".join(["AWS4-HMAC-SHA256", date, scope, hashlib.sha256(canonical.encode()).hexdigest()])
    key = hmac_sha256(("AWS4" + secret_key).encode(), date[:8])
    for part in (region, "s3", "aws4_request"):
        key = hmac_sha256(key, part)
    signature = hmac.new(key, to_sign.encode(), hashlib.sha256).hexdigest()
    return f"AWS4-HMAC-SHA256 Credential={access_key}/{scope}, SignedHeaders={signed}, Signature={signature}"


def self_test():
    # "Example: GET Object" of the Amazon S3 API reference (Signature Version 4, authorization header).
    empty = hashlib.sha256(b"").hexdigest()
    got = authorization("GET", "/test.txt", "", "us-east-1", "AKIAIOSFODNN7EXAMPLE",
                        "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "20130524T000000Z", empty,
                        {"host": "examplebucket.s3.amazonaws.com", "range": "bytes=0-9",
                         "x-amz-content-sha256": empty, "x-amz-date": "20130524T000000Z"})
    want = ("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41")
    if got != want:
        print("self-test failed:\n" + got)
        return 1
    print("OK")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    method, path, query, region, access_key, date, payload_file = argv[1:8]
    headers = dict(h.split(":", 1) for h in argv[8:])
    with open(payload_file, "rb") as f:
        payload_hash = hashlib.sha256(f.read()).hexdigest()
    secret_key = sys.stdin.readline().rstrip("\n")
    print(authorization(method, path, query, region, access_key, secret_key, date, payload_hash, headers))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
