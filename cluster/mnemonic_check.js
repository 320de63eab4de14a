// Independent check of recovery phrases for the C++ tests: reads one phrase
// per line on stdin and prints, per line, a JSON object with the BIP-39 seed
// (empty passphrase), the key derived along m/44'/501'/0'/0'/0' and its
// Solana address, all computed by the npm packages bip39 and ed25519-hd-key.
// Secrets travel only over the pipes the test opened; nothing is written
// anywhere else.
'use strict';
const bip39 = require('bip39');
const { derivePath } = require('ed25519-hd-key');
const { Keypair } = require('@solana/web3.js');

const PATH = "m/44'/501'/0'/0'/0'";

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const lines = input.split('\n').filter((l) => l.length > 0);
  for (const phrase of lines) {
    const seed = bip39.mnemonicToSeedSync(phrase, '');
    const { key } = derivePath(PATH, seed.toString('hex'));
    const kp = Keypair.fromSeed(key);
    process.stdout.write(JSON.stringify({
      valid: bip39.validateMnemonic(phrase),
      entropy: bip39.validateMnemonic(phrase) ? bip39.mnemonicToEntropy(phrase) : '',
      seed: seed.toString('hex'),
      key: Buffer.from(key).toString('hex'),
      address: kp.publicKey.toBase58(),
    }) + '\n');
  }
});
