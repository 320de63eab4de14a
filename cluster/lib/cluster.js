'use strict';
// The cluster's world: the bank, the emulated mining program, the VELK mint
// with the cluster's mint authority, the distributor's token account holding
// the reward supply, and the program's State. Made fresh, or continued from
// a saved ledger (see state.js): whatever of it the saved accounts lack is
// made as on a fresh start.
const fs = require('fs');
const crypto = require('crypto');
const web3 = require('@solana/web3.js');
const spl = require('@solana/spl-token');
// Anchor's copy of bs58: a direct dependency, unlike the one web3.js brings.
const { bs58 } = require('@coral-xyz/anchor').utils.bytes;
const { Ledger } = require('./ledger');
const { VelkProgram } = require('./velk_program');

const VELK_DECIMALS = 6;
const DEFAULT_REWARD_FP = 50n * 10n ** BigInt(VELK_DECIMALS) * 10n ** 12n; // 50 VELK
const DISTRIBUTOR_SUPPLY = 1_000_000_000n * 10n ** BigInt(VELK_DECIMALS);
// Leading zero bits a solution needs on a fresh ledger: about 4 million
// attempts per solution, under a second on one core that hashes 10 M/s and
// a few seconds at 1 M/s, so a new user sees rewards within a minute.
const DEFAULT_DIFFICULTY = 22;
const MINT_AUTHORITY_FLOAT = 10n * 1_000_000_000n;

class Cluster {
  // opts: idlPath, mint, difficulty, challenge, rewardFp, slotMs; saved: a
  // state from state.js decodeState (its mint and keys win over opts.mint).
  constructor(opts = {}, saved = null) {
    this.ledger = new Ledger({
      slotMs: opts.slotMs,
      baseHeight: saved ? saved.blockHeight + 1 : undefined,
      sponsor: saved ? saved.sponsor : undefined,
    });
    this.idl = JSON.parse(fs.readFileSync(opts.idlPath, 'utf8'));
    this.genesisHash = saved ? saved.genesisHash : bs58.encode(crypto.randomBytes(32));
    if (saved) this.mint = saved.mint;
    else this.mint = opts.mint ? new web3.PublicKey(opts.mint) : web3.Keypair.generate().publicKey;
    this.mintAuthority = saved ? saved.mintAuthority : web3.Keypair.generate();
    this.program = new VelkProgram({ idl: this.idl, mint: this.mint });
    this.ledger.emulated.set(this.program.programId.toBase58(), this.program);
    if (saved) this.ledger.importAccounts(saved.accounts);

    if ((this.ledger.getAccount(this.mintAuthority.publicKey)?.lamports ?? 0n) < MINT_AUTHORITY_FLOAT) {
      this.ledger.airdrop(this.mintAuthority.publicKey, 1_000n * 1_000_000_000n);
    }
    if (!this.ledger.getAccount(this.mint)) {
      const mintData = Buffer.alloc(spl.MINT_SIZE);
      spl.MintLayout.encode({
        mintAuthorityOption: 1, mintAuthority: this.mintAuthority.publicKey, supply: 0n, decimals: VELK_DECIMALS,
        isInitialized: true, freezeAuthorityOption: 0, freezeAuthority: web3.PublicKey.default,
      }, mintData);
      this.ledger.setAccount(this.mint, {
        lamports: this.ledger.rentExempt(spl.MINT_SIZE), data: mintData, owner: spl.TOKEN_PROGRAM_ID,
      });
    }
    if (!this.ledger.getAccount(this.program.distributorToken)) this.mintTo(this.program.distributor, DISTRIBUTOR_SUPPLY);

    if (!this.program.readState(this.ledger)) {
      this.program.updateState(this.ledger, {
        challenge: opts.challenge || crypto.randomBytes(32).toString('hex'),
        difficulty: opts.difficulty ?? DEFAULT_DIFFICULTY,
        blockCount: 1,
        rewardFp: opts.rewardFp ?? DEFAULT_REWARD_FP,
        era: 0,
        miningFinished: false,
      });
    } else if (opts.difficulty !== undefined) {
      this.program.updateState(this.ledger, { difficulty: opts.difficulty });
    }
    // What velkTest_reset goes back to.
    this.initialDifficulty = BigInt(this.program.readState(this.ledger).difficulty_high.toString());
    this.initialSlotMs = this.ledger.slotMs;
  }

  // Owners of the accounts a saved ledger keeps: wallets, token accounts and
  // the mint, and the mining program's State and MinerData.
  savedOwners() {
    return [web3.SystemProgram.programId, spl.TOKEN_PROGRAM_ID, ...this.ledger.emulated.keys()];
  }

  // The ledger as state.js writes it.
  snapshot() {
    return {
      genesisHash: this.genesisHash,
      blockHeight: this.ledger.blockHeight(),
      mint: this.mint,
      mintAuthority: this.mintAuthority,
      sponsor: this.ledger.sponsor,
      accounts: this.ledger.exportAccounts(this.savedOwners()),
    };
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
      genesisHash: this.genesisHash,
    };
  }
}

module.exports = { Cluster, VELK_DECIMALS, DEFAULT_DIFFICULTY };
