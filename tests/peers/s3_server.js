#!/usr/bin/env node
// S3 server for tests: s3rver (installed by scripts/setup under tests/peers/s3) on 127.0.0.1, a free port,
// objects under --directory. Prints "PORT <n>" on its own line once it listens. Runs until killed.
//
// --bucket NAME         creates the bucket (repeatable)
// --request-log FILE    appends one line per request, fields separated by tabs: method, URL, and the headers
//                       host, authorization, x-amz-date, x-amz-content-sha256 and content-type
// --fail-part N         answers every upload of part N with 500 InternalError
// --fail-part-times K   ... only the first K times (default: always)
// --deny                answers every request with 403 AccessDenied
// --wrong-head-size     answers HEAD with one byte more than the object has
// --access-key ID       an access key the server knows besides its own S3RVER (s3rver checks no signature
//                       of version 4, so any secret key is taken)
// s3rver 3 has no AbortMultipartUpload; this server adds it (DELETE with ?uploadId removes the parts).
'use strict';

const fs = require('fs');
const path = require('path');
const modules = path.join(__dirname, 's3', 'node_modules');
const S3rver = require(path.join(modules, 's3rver'));
const S3Error = require(path.join(modules, 's3rver', 'lib', 'models', 'error'));
const AWSAccount = require(path.join(modules, 's3rver', 'lib', 'models', 'account'));

const options = { buckets: [], requestLog: null, failPart: 0, failPartTimes: Infinity, deny: false, directory: null };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i++) {
  switch (args[i]) {
    case '--directory': options.directory = args[++i]; break;
    case '--bucket': options.buckets.push({ name: args[++i] }); break;
    case '--request-log': options.requestLog = args[++i]; break;
    case '--fail-part': options.failPart = Number(args[++i]); break;
    case '--fail-part-times': options.failPartTimes = Number(args[++i]); break;
    case '--deny': options.deny = true; break;
    case '--wrong-head-size': options.wrongHeadSize = true; break;
    case '--access-key': AWSAccount.DUMMY_ACCOUNT.createKeyPair(args[++i], 'any'); break;
    default: console.error('unknown argument ' + args[i]); process.exit(2);
  }
}
if (!options.directory) { console.error('--directory is required'); process.exit(2); }

const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: false,
  directory: options.directory,
  configureBuckets: options.buckets,
});

let failures = 0;
async function testHooks(ctx, next) {
  if (options.requestLog) {
    const fields = [ctx.method, ctx.url].concat(
      ['host', 'authorization', 'x-amz-date', 'x-amz-content-sha256', 'content-type'].map(name => ctx.get(name)));
    fs.appendFileSync(options.requestLog, fields.join('\t') + '\n');
  }
  if (options.deny) throw new S3Error('AccessDenied', 'Access Denied');
  if (ctx.method === 'PUT' && 'uploadId' in ctx.query && Number(ctx.query.partNumber) === options.failPart &&
      failures < options.failPartTimes) {
    failures++;
    ctx.req.resume();
    throw new S3Error('InternalError', 'We encountered an internal error. Please try again.');
  }
  if (ctx.method === 'DELETE' && 'uploadId' in ctx.query) {
    const bucket = ctx.path.split('/')[1];
    const id = String(ctx.query.uploadId);
    const dir = server.store.getResourcePath(bucket, undefined, 'uploads');
    if (!/^[0-9a-f]+$/.test(id) || !fs.existsSync(path.join(dir, id)))
      throw new S3Error('NoSuchUpload', 'The specified upload does not exist.');
    fs.rmSync(path.join(dir, id), { recursive: true, force: true });
    ctx.status = 204;
    return;
  }
  await next();
  if (options.wrongHeadSize && ctx.method === 'HEAD' && ctx.status === 200)
    ctx.set('Content-Length', String(Number(ctx.response.get('Content-Length')) + 1));
}
// Before s3rver's own handlers, behind its error handling.
server.middleware.splice(1, 0, testHooks);

server.run().then(address => {
  process.stdout.write('PORT ' + address.port + '\n');
}, error => {
  console.error(error);
  process.exit(1);
});
