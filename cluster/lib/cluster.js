'use strict';
// The test cluster's world at start: the bank, the emulated mining program,
// the VELK mint with a test mint authority, the distributor's token account
// holding the reward supply, and the program's State.
const fs = require('fs');
const crypto = require('crypto');
const web3 = require('@solana/web3.js');
const spl = require('@solana/spl-token');
const { Ledger } = require('./ledger');
const { VelkProgram } = require('./velk_program');

const VELK_DECIMALS = 6;
const DEFAULT_REWARD_FP = 50n * 10n ** BigInt(VELK_DECIMALS) * 10n ** 12n; // 50 VELK
const DISTRIBUTOR_SUPPLY = 1_000_000_000n * 10n ** BigInt(VELK_DECIMALS);

class Cluster {
  constructor(opts = {}) {
    this.ledger = new Ledger({ slotMs: opts.slotMs });
    this.idl = JSON.parse(fs.readFileSync(opts.idlPath, 'utf8'));
    this.mint = opts.mint ? new web3.PublicKey(opts.mint) : web3.Keypair.generate().publicKey;
    this.mintAuthority = web3.Keypair.generate();
    this.program = new VelkProgram({ idl: this.idl, mint: this.mint });
    this.ledger.emulated.set(this.program.programId.toBase58(), this.program);

    this.ledger.airdrop(this.mintAuthority.publicKey, 1_000n * 1_000_000_000n);
    const mintData = Buffer.alloc(spl.MINT_SIZE);
    spl.MintLayout.encode({
      mintAuthorityOption: 1, mintAuthority: this.mintAuthority.publicKey, supply: 0n, decimals: VELK_DECIMALS,
      isInitialized: true, freezeAuthorityOption: 0, freezeAuthority: web3.PublicKey.default,
    }, mintData);
    this.ledger.setAccount(this.mint, {
      lamports: this.ledger.rentExempt(spl.MINT_SIZE), data: mintData, owner: spl.TOKEN_PROGRAM_ID,
    });
    this.mintTo(this.program.distributor, DISTRIBUTOR_SUPPLY);

    this.initialDifficulty = opts.difficulty ?? 8;
    this.initialSlotMs = this.ledger.slotMs;
    this.program.updateState(this.ledger, {
      challenge: opts.challenge || crypto.randomBytes(32).toString('hex'),
      difficulty: this.initialDifficulty,
      blockCount: 1,
      rewardFp: opts.rewardFp ?? DEFAULT_REWARD_FP,
      era: 0,
      miningFinished: false,
    });
  }

  // The owner's associated token account, created when missing, plus amount
  // freshly minted into it; both by real transactions of the mint authority.
  mintTo(owner, amount) {
    const ownerKey = new web3.PublicKey(owner);
    const ata = spl.getAssociatedTokenAddressSync(this.mint, ownerKey, true);
    const ixs = [spl.createAssociatedTokenAccountIdempotentInstruction(this.mintAuthority.publicKey, ata, ownerKey, this.mint)];
    if (BigInt(amount) > 0n) ixs.push(spl.createMintToInstruction(this.mint, ata, this.mintAuthority.publicKey, BigInt(amount)));
    this.ledger.runSigned(ixs, [this.mintAuthority]);
    return ata;
  }

  info() {
    return {
      programId: this.program.programId.toBase58(),
      mint: this.mint.toBase58(),
      mintAuthority: this.mintAuthority.publicKey.toBase58(),
      decimals: VELK_DECIMALS,
      state: this.program.statePda.toBase58(),
      distributor: this.program.distributor.toBase58(),
      distributorToken: this.program.distributorToken.toBase58(),
      blockHeight: this.ledger.blockHeight(),
      slotMs: this.ledger.slotMs,
    };
  }
}

module.exports = { Cluster, VELK_DECIMALS };
